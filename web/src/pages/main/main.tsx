import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../../styles/index.css';
import '../../ui/ui.css';
import './shell.css';
import './frame/frame.css';
import './palette/palette.css';
import './settings/settings.css';
import { isDesktop } from '../../bridge/host';
import { nativeLink } from '../../core/link';
import { themeChoice, themeSync, type KeyValueStorage } from '../../theme/choice';
import { panelTheme, type Theme } from '../../theme/themes';
import { App } from './App';

function pageStorage(): KeyValueStorage | undefined {
  try {
    return window.localStorage;
  } catch {
    return undefined;
  }
}

// The stored theme is applied before React draws, so the first frame has its colours.
// Every change also goes to the floating panel and the tray; a refused send changes nothing here.
let sync: ReturnType<typeof themeSync> | null = null;
const desktop = isDesktop();
const sendPanelTheme = (t: Theme) => {
  if (desktop) nativeLink.invoke('preferences_theme', { theme: panelTheme(t) }).catch(() => {});
};
const choice = themeChoice((t) => {
  sync?.changed();
  sendPanelTheme(t);
}, pageStorage());
if (desktop) sync = themeSync(choice);

const root = document.getElementById('root');
if (root !== null) {
  createRoot(root).render(
    <StrictMode>
      <App themes={choice} />
    </StrictMode>,
  );
}
