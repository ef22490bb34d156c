// The API keys section's rules: what uses a provider's key, in order, and the sentences built from
// those uses. Pure.
import type { ModeSettings } from '../modes/catalog';
import { hasStoredKey } from '../setup/keys';
import { providerLabel } from '../setup/labels';
import type { CloudEntry } from '../setup/view';

export interface UseFacts {
  // The provider of the chosen speech model.
  speechProvider: string;
  // The cleanup's provider when cleanup is enabled, else null.
  cleanupProvider: string | null;
  modes: ModeSettings | null;
}

// The speech engine, transcript cleanup, then every mode whose text model or fallback uses it, in
// catalogue order.
export function providerUses(provider: string, facts: UseFacts): string[] {
  const uses: string[] = [];
  if (facts.speechProvider === provider) uses.push('the speech engine');
  if (facts.cleanupProvider === provider) uses.push('transcript cleanup');
  for (const mode of facts.modes?.profiles ?? []) {
    if (mode.text_model?.provider === provider || mode.fallback_model?.provider === provider) uses.push(mode.name);
  }
  return uses;
}

export function cleanupProvider(cleanup: unknown): string | null {
  if (typeof cleanup !== 'object' || cleanup === null) return null;
  const c = cleanup as { mode?: unknown; selection?: { provider?: unknown } };
  return c.mode === 'enabled' && typeof c.selection?.provider === 'string' ? c.selection.provider : null;
}

export function usesLine(uses: readonly string[]): string {
  return uses.length === 0 ? ' · Not used yet' : ` · Used by ${uses.join(', ')}`;
}

export function missingKeyAlert(entry: CloudEntry, uses: readonly string[]): string | null {
  if (hasStoredKey(entry) || uses.length === 0) return null;
  return `${providerLabel(entry.provider)} is chosen for ${uses.join(' and ')} but has no key.`;
}

export function removalQuestion(provider: string, uses: readonly string[]): string {
  const name = providerLabel(provider);
  return `Remove the ${name} key?${uses.length > 0 ? ` ${uses.join(' and ')} will stop working until you add one again.` : ''} Saved audio and transcripts stay.`;
}

// The providers the keys section lists: every cloud key state but the local engine.
export function keyRows(cloud: readonly CloudEntry[]): CloudEntry[] {
  return cloud.filter((e) => e.provider !== 'local');
}
