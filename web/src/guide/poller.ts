// The guide's reads of the setup view: 2 s while something on the runtime side moves, 6 s
// otherwise, after every load whether it succeeded or not. An action's answer is applied at once.
// Runs on the page's thread; time through the injected clock; nothing changes after `stop`.
import { systemClock, type Clock, type TimerHandle } from '../core/clock';
import { createStore, type Store } from '../core/store';
import { SetupClient, type SetupApi } from '../setup/client';
import { viewBusy, type SetupView } from '../setup/view';

export const SETUP_UNREACHABLE = 'Transcription setup could not be reached.';

export interface PollerState {
  view: SetupView | null;
  error: string | null;
}

export class SetupViewPoller implements Store<PollerState> {
  private readonly store = createStore<PollerState>({ view: null, error: null });
  private timer: TimerHandle | null = null;
  private running = false;

  constructor(
    readonly client: SetupApi = new SetupClient(),
    private readonly clock: Clock = systemClock,
  ) {}

  get = () => this.store.get();
  subscribe = (listener: () => void) => this.store.subscribe(listener);

  start(): void {
    if (this.running) return;
    this.running = true;
    void this.load();
  }

  stop(): void {
    this.running = false;
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
  }

  async load(): Promise<void> {
    try {
      const view = await this.client.load();
      if (this.running) this.store.set({ view, error: null });
    } catch (error) {
      if (this.running) this.store.set({ ...this.get(), error: error instanceof Error && error.message !== '' ? error.message : SETUP_UNREACHABLE });
    }
    this.schedule();
  }

  apply(view: SetupView): void {
    if (!this.running) return;
    this.store.set({ view, error: null });
    this.schedule();
  }

  private schedule(): void {
    if (!this.running) return;
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    const view = this.get().view;
    this.timer = this.clock.setTimeout(
      () => {
        this.timer = null;
        void this.load();
      },
      view !== null && viewBusy(view) ? 2000 : 6000,
    );
  }
}
