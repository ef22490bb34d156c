// The floating panel page (classic script, no framework). It shows the state of the current
// dictation; the states arrive with the panel itself. For now it follows the theme it is sent.
import './overlay.css';
import { isDesktop, listenNative } from '../../bridge/host';
import { applyPanelTheme } from '../../theme/panel-properties';

if (isDesktop()) {
  void listenNative('quillo-theme', (payload) => applyPanelTheme(payload)).catch(() => {});
}
