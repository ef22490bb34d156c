// The job tracker's production dependencies: the attempts in this page's IndexedDB joined with the
// shell's saved attempts, the shell's audio import, and the job routes of the local API.
import { apiRequest, envelopeInit } from '../bridge/api';
import { nativeLink, type NativeLink } from '../core/link';
import { forgetStoredAttempt, loadStoredAttempts, saveStoredAttempt } from './attempt-store';
import { readAttempt, type Attempt } from './job';
import type { JobTrackerDeps } from './tracker';

export const SAVED_ATTEMPTS_UNAVAILABLE = 'Saved attempts unavailable.';

// The store's copy of an attempt wins over the shell's record of the same recording.
export async function loadAttempts(link: NativeLink = nativeLink): Promise<Attempt[]> {
  const stored = await loadStoredAttempts();
  const answer = await link.invoke('saved_attempts', {});
  if (!Array.isArray(answer)) throw new Error(SAVED_ATTEMPTS_UNAVAILABLE);
  const held = new Set(stored.map((a) => a.id));
  const restored = answer.map(readAttempt).filter((a): a is Attempt => a !== null && !held.has(a.id));
  return [...stored, ...restored];
}

const jobPath = (id: string) => `/api/v1/jobs/${encodeURIComponent(id)}`;

export function defaultJobDeps(link: NativeLink = nativeLink): JobTrackerDeps {
  return {
    load: () => loadAttempts(link),
    save: saveStoredAttempt,
    forget: forgetStoredAttempt,
    upload: async (recording) => {
      await link.invoke('capture_import', { id: recording.id });
    },
    submit: (request) => apiRequest('/api/v1/transcriptions', envelopeInit('POST', request)),
    get: (id) => apiRequest(jobPath(id)),
    cancelRetries: (id) => apiRequest(`${jobPath(id)}/cancel-retries`, { method: 'POST' }),
    link,
  };
}
