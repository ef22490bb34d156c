// The tray menu page (classic script, no framework). It draws the rows the native side plans; the
// rows arrive with the tray menu itself. For now it follows the theme of each published menu.
import './tray.css';
import { isDesktop, listenNative } from '../../bridge/host';
import { isRecord } from '../../bridge/api';
import { applyPanelTheme } from '../../theme/panel-properties';

if (isDesktop()) {
  void listenNative('quillo-tray-menu', (payload) => {
    if (isRecord(payload)) applyPanelTheme(payload.theme);
  }).catch(() => {});
}
