// The short-lived status of a clipboard copy: "Copied" or the fallback sentence, cleared after the
// status duration; a new copy restarts the clearing. Driven by an injected clock and clipboard.
import type { Clock, TimerHandle } from '../core/clock';
import { createStore, type Store } from '../core/store';

export const COPIED = 'Copied';
export const CLIPBOARD_UNAVAILABLE = 'Clipboard unavailable. Select the text and copy it manually.';

export interface CopyStatus {
  copied: string;
  message: string;
}

const EMPTY: CopyStatus = { copied: '', message: '' };

export class ClipboardStatus implements Store<CopyStatus> {
  private readonly store = createStore<CopyStatus>(EMPTY);
  private timer: TimerHandle | null = null;

  constructor(
    private readonly write: (text: string) => Promise<void>,
    private readonly clock: Clock,
    private readonly duration = 1600,
  ) {}

  get = () => this.store.get();
  subscribe = (listener: () => void) => this.store.subscribe(listener);

  async copy(text: string, key = 'text'): Promise<boolean> {
    if (text === '') return false;
    let ok = true;
    try {
      await this.write(text);
    } catch {
      ok = false;
    }
    this.store.set(ok ? { copied: key, message: COPIED } : { copied: '', message: CLIPBOARD_UNAVAILABLE });
    this.cancel();
    this.timer = this.clock.setTimeout(() => {
      this.timer = null;
      this.store.set(EMPTY);
    }, this.duration);
    return ok;
  }

  // Leaving the screen: no clearing runs afterwards.
  cancel(): void {
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
  }
}
