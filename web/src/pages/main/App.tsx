import { AudioLines } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { isDesktop } from '../../bridge/host';
import { PRODUCT_NAME } from '../../bridge/product';
import { createStore } from '../../core/store';
import { useStore } from '../../ui/use-store';
import { SessionHost, type HostState } from './host/session-host';
import { SessionStatus } from './host/SessionStatus';
import { hashRouter } from './router';
import { SCREEN_NAMES, SCREENS } from './screens';

// Before the shell's host exists (and outside the desktop) the owner is still being opened.
const OPENING = createStore<HostState>({ kind: 'opening' });

// The main window's frame: the title bar (with the current dictation's status once the session
// owner exists) and the screen the address names.
export function App() {
  const desktop = isDesktop();
  const [host, setHost] = useState<SessionHost | null>(null);
  useEffect(() => {
    if (!desktop) return;
    const created = new SessionHost();
    setHost(created);
    created.open();
    return () => created.close();
  }, [desktop]);
  const router = useMemo(() => hashRouter(SCREEN_NAMES, window), []);
  const state = useStore(host ?? OPENING);
  const Screen = SCREENS[useStore(router)];
  return (
    <div className="app-frame">
      <header className="app-titlebar">
        <AudioLines aria-hidden="true" size={18} className="app-mark" />
        <h1 className="app-title">{PRODUCT_NAME}</h1>
        {state.kind === 'ready' && <SessionStatus owner={state.owner} />}
      </header>
      <main className="app-content" id="app-content">
        <Screen desktop={desktop} host={host ?? OPENING} retry={() => host?.open()} />
      </main>
    </div>
  );
}
