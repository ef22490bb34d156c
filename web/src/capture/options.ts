// The transcription options as the page hands them on: read only as far as the page needs (the
// provider of the speech model), passed on whole otherwise.
import { isRecord } from '../bridge/api';

export type TranscriptionOptions = Record<string, unknown> & { selection: { provider: string; model: string } };

export function isTranscriptionOptions(value: unknown): value is TranscriptionOptions {
  return isRecord(value) && isRecord(value.selection) && typeof value.selection.provider === 'string' && typeof value.selection.model === 'string';
}

// Jobs and previews never clean up on their own: the mode chosen at delivery does.
export function withoutCleanup(options: TranscriptionOptions): TranscriptionOptions {
  return { ...structuredClone(options), cleanup: { mode: 'off' } };
}
