// Creates the page's one session owner and binds it to the shell, retrying a failed creation after
// 1 s, 2 s, 4 s … at most 30 s apart; "Retry now" tries at once. Its state is a store the screens
// read.
import { createStore, type Store } from '../../../core/store';
import { bindSessionHost } from '../../../session/desktop-bridge';
import { SessionOwner } from '../../../session/owner';
import { SettingsPoll } from './settings-source';

export type HostState = { kind: 'opening' } | { kind: 'failed' } | { kind: 'ready'; owner: SessionOwner };

export function retryDelay(attempts: number): number {
  return Math.min(1000 * 2 ** attempts, 30_000);
}

export class SessionHost implements Store<HostState> {
  private readonly store = createStore<HostState>({ kind: 'opening' });
  private attempts = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private closed = false;
  private unbind: (() => void) | null = null;
  readonly settings = new SettingsPoll(() => {
    const state = this.store.get();
    if (state.kind === 'ready') state.owner.settingsLoaded();
  });

  get(): HostState {
    return this.store.get();
  }

  subscribe(listener: () => void): () => void {
    return this.store.subscribe(listener);
  }

  open(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    if (this.closed || this.store.get().kind === 'ready') return;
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
    this.store.set(state);
  }
}
