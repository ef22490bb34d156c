// The text model choices, read at once and then every 3 s while someone listens. A list that
// serialises to the same JSON text as the held one is not replaced, so views keyed on it do not
// redraw; failures are ignored and the held list stays. Page thread only; time through the clock.
import { modesApi } from '../bridge/modes';
import { systemClock, type Clock, type TimerHandle } from '../core/clock';
import { createStore, type Store } from '../core/store';
import { readChoices, type ModelChoice } from './catalog';

export const PROVIDERS_POLL_MS = 3000;

export class ProvidersPoller implements Store<ModelChoice[]> {
  private readonly store = createStore<ModelChoice[]>([]);
  private text = JSON.stringify([]);
  private timer: TimerHandle | null = null;
  private running = false;
  // Raised by every restart, so an answer of an older round cannot schedule a second timer chain.
  private round = 0;

  constructor(
    private readonly fetchChoices: () => Promise<unknown> = modesApi.providers,
    private readonly clock: Clock = systemClock,
  ) {}

  get = () => this.store.get();
  subscribe = (listener: () => void) => this.store.subscribe(listener);

  start(): void {
    if (this.running) return;
    this.running = true;
    this.refresh();
  }

  stop(): void {
    this.running = false;
    this.round += 1;
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
  }

  // An immediate read, and the 3 s rhythm counted from it.
  refresh(): void {
    if (!this.running) return;
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
    this.round += 1;
    void this.load(this.round);
  }

  private async load(round: number): Promise<void> {
    try {
      const choices = readChoices(await this.fetchChoices());
      const text = JSON.stringify(choices);
      if (round === this.round && text !== this.text) {
        this.text = text;
        this.store.set(choices);
      }
    } catch {
      // The held list stays; the next round tries again.
    }
    if (round !== this.round || !this.running) return;
    this.timer = this.clock.setTimeout(() => {
      this.timer = null;
      void this.load(round);
    }, PROVIDERS_POLL_MS);
  }
}
