// The reader's versions of a dictation and the Super profile a Polish runs with. Pure.
import { rawText, type Job } from '../jobs/job';
import { isRecord } from '../bridge/api';
import type { ModeResult } from './mode-result';

export type VersionId = 'result' | 'raw' | 'corrected' | 'cleaned';
export const VERSION_IDS: readonly VersionId[] = ['result', 'raw', 'corrected', 'cleaned'];

export interface TranscriptVersion {
  id: VersionId;
  label: string;
  icon: 'sparkle' | 'command' | 'microphone' | null;
  text: string;
}

export function cleanedText(job: Job | null): string | null {
  const result = job?.status.result;
  if (!isRecord(result) || !isRecord(result.cleanup)) return null;
  return result.cleanup.state === 'succeeded' && typeof result.cleanup.cleaned_text === 'string' ? result.cleanup.cleaned_text : null;
}

export function cleanupState(job: Job | null): string | null {
  const result = job?.status.result;
  return isRecord(result) && isRecord(result.cleanup) && typeof result.cleanup.state === 'string' ? result.cleanup.state : null;
}

// `corrected` is the dictionary-corrected text once loaded, else null.
export function transcriptVersions(job: Job, mode: ModeResult, corrected: string | null): TranscriptVersion[] {
  const raw = rawText(job) ?? '';
  const attempt = mode.attempt;
  const kind = attempt?.profile.kind ?? null;
  const out: TranscriptVersion[] = [];
  let result: string | null = null;
  if (attempt !== null && attempt.state === 'succeeded' && attempt.text !== null && (attempt.text !== raw || kind !== 'regular')) {
    result = attempt.text;
    let label = 'Corrected';
    let icon: TranscriptVersion['icon'] = null;
    if (attempt.diagnostics.original_used === true) label = 'Original';
    else if (kind === 'super') [label, icon] = ['Polished', 'sparkle'];
    else if (kind === 'command') [label, icon] = ['Command result', 'command'];
    out.push({ id: 'result', label, icon, text: result });
  }
  out.push({ id: 'raw', label: 'As spoken', icon: 'microphone', text: raw });
  if (corrected !== null && corrected !== raw && corrected !== result && kind !== 'regular') {
    out.push({ id: 'corrected', label: 'Corrected', icon: null, text: corrected });
  }
  const cleaned = cleanedText(job);
  if (cleaned !== null) out.push({ id: 'cleaned', label: 'Cleaned', icon: null, text: cleaned });
  return out;
}

export function currentVersion(versions: readonly TranscriptVersion[], view: string | null): TranscriptVersion | null {
  return versions.find((v) => v.id === view) ?? versions[0] ?? null;
}

export interface SuperCandidate {
  id: string;
  kind: string;
}

export const NO_SUPER_PROFILE = 'Choose a Super profile in Settings → Modes.';

// The profile asked for, else the attempt's when Super, else the active one when Super, else the
// first Super profile.
export function superProfile<P extends SuperCandidate>(
  profiles: readonly P[],
  active: string | null,
  attemptProfileId: string | null,
  asked: string | null,
): { profile: P } | { error: string } {
  const byId = (id: string | null) => (id === null ? undefined : profiles.find((p) => p.id === id));
  const superById = (id: string | null) => {
    const p = byId(id);
    return p?.kind === 'super' ? p : undefined;
  };
  const chosen = (asked !== null ? byId(asked) : undefined) ?? superById(attemptProfileId) ?? superById(active) ?? profiles.find((p) => p.kind === 'super');
  return chosen === undefined ? { error: NO_SUPER_PROFILE } : { profile: chosen };
}
