// What the shell reads of the session owner: its latest snapshot as a store, whether a dictation
// is busy or recording, and the finished dictations. Runs on the page's thread.
import { isRecord } from '../../../bridge/api';
import type { Store } from '../../../core/store';
import { rawText } from '../../../jobs/job';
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
