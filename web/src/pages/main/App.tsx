import { AudioLines, LoaderCircle } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { isDesktop } from '../../bridge/host';
import { PRODUCT_NAME } from '../../bridge/product';
import { SessionHost, type HostState } from './session-host';
import { SessionStatus } from './SessionStatus';

function StartupCard({ state, retry }: { state: HostState; retry: () => void }) {
  if (state.kind === 'failed') {
    return (
      <section className="app-startup" aria-live="polite">
        <h2>Your saved dictations could not be opened yet</h2>
        <p>
          {PRODUCT_NAME} keeps retrying on its own. If this lasts, check free disk space and your profile's permissions. Nothing has been
          deleted.
        </p>
        <button type="button" onClick={retry}>
          Retry now
        </button>
      </section>
    );
  }
  return (
    <section className="app-startup" aria-live="polite">
      <LoaderCircle aria-hidden="true" size={18} className="app-spinner" />
      <p>Opening your dictations…</p>
    </section>
  );
}

// The main window's frame: the title bar with the current dictation's status once the session
// owner exists, a start-up card until then. Its screens arrive with the features that own them.
export function App() {
  const desktop = isDesktop();
  const [state, setState] = useState<HostState>({ kind: 'opening' });
  const host = useRef<SessionHost | null>(null);
  useEffect(() => {
    if (!desktop) return;
    const created = new SessionHost(setState);
    host.current = created;
    created.open();
    return () => created.close();
  }, [desktop]);
  return (
    <div className="app-frame">
      <header className="app-titlebar">
        <AudioLines aria-hidden="true" size={18} className="app-mark" />
        <h1 className="app-title">{PRODUCT_NAME}</h1>
        {state.kind === 'ready' && <SessionStatus owner={state.owner} />}
      </header>
      {desktop && state.kind !== 'ready' && <StartupCard state={state} retry={() => host.current?.open()} />}
      <main className="app-content" id="app-content" />
    </div>
  );
}
