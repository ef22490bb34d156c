// The row records of the history list, one per saved recording. A row whose seven fields are the
// same objects as in the previous build is handed back unchanged, so the list re-renders only the
// rows that changed. Pure.
import type { Attempt, Job } from '../jobs/job';
import type { RecordingRow } from '../session/recorder-view';
import { LOADING_RESULT, type ModeResult } from './mode-result';

export interface RowRecord {
  recording: RecordingRow;
  job: Job | null;
  successfulJob: Job | null;
  working: boolean;
  uploadProgress: string | null;
  mode: ModeResult;
  // The recording is being discarded: 'undo' while an Undo can still keep it, 'deleting' after.
  discard: DiscardMark | null;
}

export type DiscardMark = 'undo' | 'deleting';

// Among the newest job and the earlier ones, the succeeded one made last (ties: updated last).
export function successfulJob(job: Job | null, history: readonly Job[]): Job | null {
  let best: Job | null = null;
  for (const j of job === null ? history : [job, ...history]) {
    if (j.status.state !== 'succeeded') continue;
    if (best === null || j.created_at_ms > best.created_at_ms || (j.created_at_ms === best.created_at_ms && j.updated_at_ms > best.updated_at_ms)) {
      best = j;
    }
  }
  return best;
}

export interface RowInputs {
  recordings: readonly RecordingRow[];
  saved: ReadonlyMap<string, Attempt>;
  working: (recordingId: string, job: Job | null) => boolean;
  uploadProgress?: ReadonlyMap<string, string>;
  modes: ReadonlyMap<string, ModeResult>;
  // The owner's discards: recording id to whether an Undo can still keep it.
  discarding?: ReadonlyMap<string, boolean>;
}

function same(a: RowRecord, b: RowRecord): boolean {
  return (
    a.recording === b.recording &&
    a.job === b.job &&
    a.successfulJob === b.successfulJob &&
    a.working === b.working &&
    a.uploadProgress === b.uploadProgress &&
    a.mode === b.mode &&
    a.discard === b.discard
  );
}

// The recorder view copies its rows on every read; a recording whose fields did not change keeps
// the previous object so that the row stays the same.
function sameRecording(a: RecordingRow, b: RecordingRow): boolean {
  return (
    a.id === b.id &&
    a.url === b.url &&
    a.filename === b.filename &&
    a.bytes === b.bytes &&
    a.duration === b.duration &&
    a.language === b.language &&
    a.createdAt === b.createdAt &&
    a.downloaded === b.downloaded &&
    JSON.stringify(a.metadata) === JSON.stringify(b.metadata)
  );
}

export function buildRows(previous: ReadonlyMap<string, RowRecord>, inputs: RowInputs): RowRecord[] {
  return inputs.recordings.map((recording) => {
    const before = previous.get(recording.id);
    const attempt = inputs.saved.get(recording.id);
    const job = attempt?.job ?? null;
    const success = successfulJob(job, attempt?.history ?? []);
    const next: RowRecord = {
      recording: before !== undefined && sameRecording(before.recording, recording) ? before.recording : recording,
      job,
      successfulJob: success,
      working: inputs.working(recording.id, job),
      uploadProgress: inputs.uploadProgress?.get(recording.id) ?? null,
      mode: success === null ? LOADING_RESULT : (inputs.modes.get(success.id) ?? LOADING_RESULT),
      discard: discardMark(inputs.discarding, recording.id),
    };
    return before !== undefined && same(before, next) ? before : next;
  });
}

function discardMark(discarding: ReadonlyMap<string, boolean> | undefined, id: string): DiscardMark | null {
  const undoable = discarding?.get(id);
  return undoable === undefined ? null : undoable ? 'undo' : 'deleting';
}

export function rowIndex(rows: readonly RowRecord[]): Map<string, RowRecord> {
  return new Map(rows.map((r) => [r.recording.id, r]));
}
