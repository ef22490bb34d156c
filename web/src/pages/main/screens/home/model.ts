// The home screen's model: what it shows while the session owner is being opened. Pure.
import type { HostState } from '../../host/session-host';

export type HomeView = { startup: 'none' } | { startup: 'opening' } | { startup: 'failed' };

// Outside the desktop there is no owner to wait for; once it is ready the card goes away.
export function homeView(desktop: boolean, host: HostState): HomeView {
  if (!desktop || host.kind === 'ready') return { startup: 'none' };
  return { startup: host.kind };
}
