// The desktop preferences as the settings screens hold them: the document in force, a status and
// the error of the last read or save. A failed save reads the stored preferences again, so that
// the screen shows what is in force. Nothing is written once the owner has closed the model.
import { createStore, type Store } from '../core/store';
import { failureText } from '../core/link';
import type { Preferences, PreferencesClient } from './client';

export const READ_FAILED = 'Desktop settings could not be read. Recording and saved audio are unaffected.';
export const SAVE_FAILED = 'Settings were not saved. The previous settings are still in effect.';
export const SAVING = 'Saving…';
export const SAVED = 'Saved';

export type DesktopPreferencesState = {
  value: Preferences | null;
  error: string;
  status: string;
  busy: boolean;
};

export class DesktopPreferences {
  private readonly state = createStore<DesktopPreferencesState>({ value: null, error: '', status: '', busy: false });
  private closed = false;

  constructor(private readonly client: Pick<PreferencesClient, 'get' | 'save'>) {}

  get store(): Store<DesktopPreferencesState> {
    return this.state;
  }

  async reload(): Promise<void> {
    try {
      const value = await this.client.get();
      this.update({ value, error: '' });
    } catch (error) {
      this.update({ error: failureText(error) ?? READ_FAILED });
    }
  }

  async save(preferences: Preferences): Promise<boolean> {
    this.update({ busy: true, status: SAVING, error: '' });
    try {
      await this.client.save(preferences);
      this.update({ value: preferences, status: SAVED, busy: false });
      return true;
    } catch (error) {
      this.update({ error: failureText(error) ?? SAVE_FAILED, status: '' });
      // What is in force now, with the save's sentence still shown.
      try {
        const value = await this.client.get();
        this.update({ value });
      } catch {
        // The screen keeps the last document it had.
      }
      this.update({ busy: false });
      return false;
    }
  }

  setStatus(status: string): void {
    this.update({ status });
  }

  close(): void {
    this.closed = true;
  }

  private update(change: Partial<DesktopPreferencesState>): void {
    if (this.closed) return;
    this.state.set({ ...this.state.get(), ...change });
  }
}
