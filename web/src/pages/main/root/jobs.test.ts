import { describe, expect, it } from 'vitest';
import { Simulator, uuid } from '../../../session/simulator';
import { JobsAdapter, sessionFailure } from './jobs';

describe('JobsAdapter', () => {
  it('marks the recording session as working while busy and says when a retry is refused', async () => {
    const sim = new Simulator();
    await sim.open();
    const jobs = new JobsAdapter(sim.owner);
    const seen: boolean[] = [];
    const stop = jobs.subscribe(() => seen.push(jobs.get().sessionBusy));
    expect(jobs.get()).toMatchObject({ sessionBusy: false, working: null, ready: true });
    await sim.record(uuid(1));
    expect(jobs.get()).toMatchObject({ sessionBusy: true, working: uuid(1) });
    expect(seen).toContain(true);
    await jobs.transcribe(uuid(1));
    expect(jobs.get().errors.get(uuid(1))).toMatch(/^Retry unavailable \(.+\)\.$/);
    stop();
  });

  it('words a failed session with its code', () => {
    expect(sessionFailure({ version: 1, kind: 'snapshot', epoch: 'e', revision: 1, session_id: 's', job_id: null, state: 'error', audio_saved: true, error_code: 'capture_failed' })).toBe(
      'Session failed (capture_failed). Saved audio and previous text remain available; retry when ready.',
    );
  });
});
