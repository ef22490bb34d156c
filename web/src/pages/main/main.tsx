import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../../styles/index.css';
import '../../ui/ui.css';
import './shell.css';
import { isDesktop } from '../../bridge/host';
import { themeChoice, themeSync, type KeyValueStorage } from '../../theme/choice';
import { App } from './App';

function pageStorage(): KeyValueStorage | undefined {
  try {
    return window.localStorage;
  } catch {
    return undefined;
  }
}

// The stored theme is applied before React draws, so the first frame has its colours.
let sync: ReturnType<typeof themeSync> | null = null;
const choice = themeChoice(() => sync?.changed(), pageStorage());
if (isDesktop()) sync = themeSync(choice);

const root = document.getElementById('root');
if (root !== null) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
