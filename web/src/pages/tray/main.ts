// The tray menu page (classic script, no framework). It draws the rows the native side plans; the
// rows arrive with the tray menu itself. For now it follows the theme of each published menu.
import './tray.css';
import { isDesktop } from '../../bridge/host';
import { desktopLink } from '../../bridge/ipc';
import { applyPanelTheme } from '../../theme/panel-properties';

if (isDesktop()) {
  void desktopLink.listen('quillo-tray-menu', (menu) => applyPanelTheme(menu.theme)).catch(() => {});
}
