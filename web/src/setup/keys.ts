// What the setup screens say about a provider key, and the once-per-lifetime automatic check of
// stored keys that have never been checked.
import { platformWords } from '../platform/words';
import { localTime, providerLabel } from './labels';
import type { CloudEntry } from './view';

export type KeyTone = 'ok' | 'bad' | 'warn' | 'off';

export interface KeyStatus {
  label: string;
  tone: KeyTone;
  text: string;
  checking: boolean;
}

export function describeKey(entry: CloudEntry, checking: boolean): KeyStatus {
  if (entry.credential === 'absent') return { label: 'No key', tone: 'bad', text: 'No key stored.', checking: false };
  if (entry.credential === 'unreadable') {
    return { label: 'Error', tone: 'bad', text: 'A stored key exists but this backend cannot read it. Set it again.', checking: false };
  }
  const source = entry.credential === 'environment' ? 'Key read from the server environment.' : `Key stored in ${platformWords.keyStore}.`;
  const name = providerLabel(entry.provider);
  const row = (label: string, tone: KeyTone, rest: string): KeyStatus => ({ label, tone, text: `${source} ${rest}`, checking: false });
  if (checking) return { ...row('Checking…', 'off', `Asking ${name} whether it accepts the key…`), checking: true };
  if (entry.verified) return row('Verified', 'ok', 'Working: a transcript has already succeeded with it.');
  switch (entry.check?.outcome) {
    case 'accepted':
      return row('Connected', 'ok', `${name} accepted it at ${localTime(entry.check.checked_at_ms)}. No transcript has run yet.`);
    case 'rejected':
      return row('Error', 'bad', `${name} rejected it. Replace the key.`);
    case 'unreachable':
      return row('Unreachable', 'warn', `${name} could not be reached, so the key is still unproven.`);
    default:
      return row('Not checked', 'off', 'Not checked yet.');
  }
}

export function hasStoredKey(entry: CloudEntry): boolean {
  return entry.credential === 'environment' || entry.credential === 'protected_store';
}

// Checks each stored, never-checked, unverified key once for the life of one instance; `runCheck`
// checks on demand. `checking` holds the providers whose check has not settled. `onChange` fires
// whenever `checking` changes.
export class AutoKeyCheck {
  private readonly done = new Set<string>();
  private inFlight: readonly string[] = [];

  constructor(
    private readonly check: (provider: string) => Promise<unknown>,
    private readonly onChange: (checking: readonly string[]) => void = () => {},
  ) {}

  get checking(): readonly string[] {
    return this.inFlight;
  }

  // Call with every new list of cloud entries.
  update(entries: readonly CloudEntry[]): void {
    for (const entry of entries) {
      if (!hasStoredKey(entry) || entry.check !== null || entry.verified || this.done.has(entry.provider)) continue;
      this.done.add(entry.provider);
      void this.runCheck(entry.provider);
    }
  }

  async runCheck(provider: string): Promise<void> {
    if (this.inFlight.includes(provider)) return;
    this.set([...this.inFlight, provider]);
    try {
      await this.check(provider);
    } catch {
      // The caller's check operation reports its own failure; the spinner stops either way.
    } finally {
      this.set(this.inFlight.filter((p) => p !== provider));
    }
  }

  private set(next: readonly string[]): void {
    this.inFlight = next;
    this.onChange(next);
  }
}
