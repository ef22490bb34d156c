// Creates the page's one session owner and binds it to the shell, retrying a failed creation after
// 1 s, 2 s, 4 s … at most 30 s apart; "Retry now" tries at once.
import { bindSessionHost } from '../../session/desktop-bridge';
import { SessionOwner } from '../../session/owner';
import { SetupSettings } from './settings-source';

export type HostState = { kind: 'opening' } | { kind: 'failed' } | { kind: 'ready'; owner: SessionOwner };

export function retryDelay(attempts: number): number {
  return Math.min(1000 * 2 ** attempts, 30_000);
}

export class SessionHost {
  private state: HostState = { kind: 'opening' };
  private attempts = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private closed = false;
  private unbind: (() => void) | null = null;
  private readonly settings = new SetupSettings(() => {
    if (this.state.kind === 'ready') this.state.owner.settingsLoaded();
  });

  constructor(private readonly onChange: (state: HostState) => void) {}

  open(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    if (this.closed || this.state.kind === 'ready') return;
    SessionOwner.create({ settings: this.settings.current }).then(
      (owner) => {
        if (this.closed) return;
        this.unbind = bindSessionHost(owner);
        this.settings.start();
        this.set({ kind: 'ready', owner });
      },
      () => {
        if (this.closed) return;
        const delay = retryDelay(this.attempts++);
        this.set({ kind: 'failed' });
        this.timer = setTimeout(() => this.open(), delay);
      },
    );
  }

  close(): void {
    this.closed = true;
    if (this.timer !== null) clearTimeout(this.timer);
    this.settings.stop();
    this.unbind?.();
  }

  private set(state: HostState): void {
    this.state = state;
    this.onChange(state);
  }
}
