// What the guide reads of the app root's dictation: the owner's latest snapshot, the raw transcript
// of that session's job once it succeeded, the root's problem sentence and its neutral note, the
// latest levels, and the same start and stop as Home's dock.
import type { SessionSnapshot } from '../session/message';

export interface GuideDictation {
  snapshot: SessionSnapshot;
  transcript: string | null;
  problem: string | null;
  // A remark on the next dictation when nothing has gone wrong (a cloud key not yet verified):
  // shown plainly, never as an error, and offering no Retry.
  note: string | null;
  // The latest 24 levels, 0 to 1.
  levels: readonly number[];
  start(): void;
  stop(): void;
}

export const GUIDE_LEVELS = 24;
