// The system options the sound and application rows show (sounds, launch at login, audio ducking):
// read on mount and on every window focus; a switch change sends the freshly read document with
// only the changed key replaced, so a change made in the system's own settings meanwhile is kept.
// Whatever the outcome, the options are read again, so the switches end in what is in force.
import { loadSystemSettings, type SystemSettings } from '../bridge/system-settings';
import { failureText, type NativeLink } from '../core/link';
import { createStore, type Store } from '../core/store';

export const READ_FAILED = 'Application settings could not be loaded.';
export const SAVE_FAILED = 'Application settings could not be saved.';

// The keys a switch can change, in the order a change is looked for.
const KEYS = ['launch_at_login', 'sounds', 'duck_audio'] as const;
export type OptionKey = (typeof KEYS)[number];

export function changedOption(shown: SystemSettings, next: SystemSettings): OptionKey | null {
  return KEYS.find((k) => next[k] !== shown[k]) ?? null;
}

export interface SystemOptionsState {
  value: SystemSettings | null;
  error: string;
  saving: boolean;
}

export class SystemOptions {
  private readonly state = createStore<SystemOptionsState>({ value: null, error: '', saving: false });
  private closed = false;

  constructor(private readonly link: Pick<NativeLink, 'invoke'>) {}

  get store(): Store<SystemOptionsState> {
    return this.state;
  }

  async read(): Promise<void> {
    try {
      const value = await loadSystemSettings(this.link);
      this.update({ value });
    } catch {
      this.update({ error: READ_FAILED });
    }
  }

  async set(key: OptionKey, on: boolean): Promise<void> {
    const shown = this.state.get().value;
    if (shown === null || this.state.get().saving) return;
    const changed = changedOption(shown, { ...shown, [key]: on });
    if (changed === null) return;
    this.update({ saving: true, error: '' });
    let fresh: SystemSettings;
    try {
      fresh = await loadSystemSettings(this.link);
    } catch {
      fresh = shown;
    }
    try {
      await this.link.invoke('system_settings_save', { settings: { ...fresh, [changed]: on }, changed });
    } catch (error) {
      this.update({ error: failureText(error) ?? SAVE_FAILED });
    }
    await this.read();
    this.update({ saving: false });
  }

  close(): void {
    this.closed = true;
  }

  private update(change: Partial<SystemOptionsState>): void {
    if (this.closed) return;
    this.state.set({ ...this.state.get(), ...change });
  }
}
