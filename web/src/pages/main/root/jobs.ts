// What the shell reads of the session owner: its latest snapshot as a store, whether a dictation
// is busy or recording, and the finished dictations. Runs on the page's thread.
import { isRecord } from '../../../bridge/api';
import type { Store } from '../../../core/store';
import { rawText, type Attempt, type Job } from '../../../jobs/job';
import type { SessionSnapshot } from '../../../session/message';
import type { SessionOwner } from '../../../session/owner';
import type { PaletteDictation } from './palette-items';

const BUSY: readonly SessionSnapshot['state'][] = ['requesting', 'capturing', 'saving', 'queued', 'transcribing'];

export function sessionBusy(snapshot: SessionSnapshot): boolean {
  return BUSY.includes(snapshot.state);
}

export function sessionRecording(snapshot: SessionSnapshot): boolean {
  return snapshot.state === 'requesting' || snapshot.state === 'capturing';
}

// The same object until the snapshot changes, as the external-store hook needs.
export function snapshotStore(owner: SessionOwner): Store<SessionSnapshot> {
  let last: SessionSnapshot | null = null;
  return {
    get() {
      const next = owner.snapshot();
      if (last === null || JSON.stringify(last) !== JSON.stringify(next)) last = next;
      return last;
    },
    subscribe: (listener) =>
      owner.subscribe((m) => {
        if (m.kind === 'snapshot') listener();
      }),
  };
}

// Recordings whose saved job succeeded, with their raw transcript; newest first.
export function finishedDictations(owner: SessionOwner): PaletteDictation[] {
  const out: PaletteDictation[] = [];
  for (const attempt of owner.jobs.list()) {
    const job = attempt.job;
    if (job === undefined || job.status.state !== 'succeeded') continue;
    const text = rawText(job);
    if (text === null) continue;
    const request = attempt.request as unknown;
    const options = isRecord(request) && isRecord(request.options) ? request.options : {};
    const language = typeof options.input_language === 'string' ? options.input_language : 'en';
    out.push({ id: attempt.id, text, createdAtMs: job.created_at_ms, language });
  }
  return out.sort((a, b) => b.createdAtMs - a.createdAtMs);
}

// What Home reads of the owner's jobs: the saved jobs by recording, the latest snapshot, which
// session is working, and the per-recording errors (a request that made no job, a refused retry
// or update, the current session's failure); retry and text updates go through the owner.
export interface JobsView {
  saved: ReadonlyMap<string, Attempt>;
  snapshot: SessionSnapshot;
  sessionBusy: boolean;
  working: string | null;
  errors: ReadonlyMap<string, string>;
  ready: true;
}

export const UPDATE_FAILED = 'Could not save updated text. Retry after checking storage.';

export function sessionFailure(errorCode: string | null): string {
  return `Session failed (${errorCode ?? 'unknown'}). Saved audio and previous text remain available; retry when ready.`;
}

export class JobsAdapter implements Store<JobsView> {
  private readonly own = new Map<string, string>();
  private view: JobsView | null = null;

  constructor(private readonly owner: SessionOwner) {}

  get(): JobsView {
    if (this.view !== null) return this.view;
    const snapshot = this.owner.snapshot();
    const busy = sessionBusy(snapshot);
    const errors = new Map<string, string>();
    for (const [id, code] of this.owner.jobs.refused()) errors.set(id, sessionFailure(code));
    for (const [id, message] of this.own) errors.set(id, message);
    if (snapshot.state === 'error' && snapshot.session_id !== null) errors.set(snapshot.session_id, sessionFailure(snapshot.error_code));
    this.view = {
      saved: new Map(this.owner.jobs.listShared().map((a) => [a.id, a])),
      snapshot,
      sessionBusy: busy,
      working: busy ? snapshot.session_id : null,
      errors,
      ready: true,
    };
    return this.view;
  }

  subscribe(listener: () => void): () => void {
    const changed = () => {
      this.view = null;
      listener();
    };
    const stopJobs = this.owner.jobs.subscribe(changed);
    const stopOwner = this.owner.subscribe((m) => {
      if (m.kind === 'snapshot') changed();
    });
    const stopOwn = this.ownListeners.add(changed);
    return () => {
      stopJobs();
      stopOwner();
      stopOwn();
    };
  }

  async transcribe(recordingId: string): Promise<void> {
    const ack = await this.owner.dispatch({
      version: 1,
      kind: 'command',
      epoch: this.owner.snapshot().epoch,
      command_id: crypto.randomUUID(),
      action: 'retry',
      session_id: recordingId,
    });
    if (ack.outcome === 'rejected') this.own.set(recordingId, `Retry unavailable (${ack.error_code ?? 'unknown'}).`);
    else this.own.delete(recordingId);
    this.view = null;
    this.ownListeners.tell();
  }

  async updateJob(job: Job): Promise<void> {
    try {
      await this.owner.jobs.updateJob(job);
    } catch {
      this.own.set(job.request.recording_id, UPDATE_FAILED);
      this.view = null;
      this.ownListeners.tell();
    }
  }

  private readonly ownListeners = listenerSet();
}

function listenerSet() {
  const set = new Set<() => void>();
  return {
    add(listener: () => void) {
      set.add(listener);
      return () => void set.delete(listener);
    },
    tell() {
      for (const l of [...set]) l();
    },
  };
}
