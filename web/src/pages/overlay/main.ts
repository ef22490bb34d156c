// The floating panel page (classic script, no framework). It shows the state of the current
// dictation; the states arrive with the panel itself. For now it follows the theme it is sent.
import './overlay.css';
import { isDesktop } from '../../bridge/host';
import { desktopLink } from '../../bridge/ipc';
import { applyPanelTheme } from '../../theme/panel-properties';

if (isDesktop()) {
  void desktopLink.listen('quillo-theme', (theme) => applyPanelTheme(theme)).catch(() => {});
}
