import { describe, expect, it } from 'vitest';
import type { NativeRecording } from '../../../capture/status';
import { settle } from '../../../core/clock-fake';
import { deferred } from '../../../core/shell-fake';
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

  // The owner's snapshot speaks only for the current session, so a dictation whose import was
  // refused must keep its sentence from the job tracker once the next dictation has started.
  it.each([
    ['after the next dictation started', true],
    ['while it was still current', false],
  ])('words an import refused %s for its recording until a retry makes a job', async (_name, afterNext) => {
    const sim = new Simulator();
    const importing = deferred<void>();
    let held = true;
    await sim.open({
      upload: async (recording: NativeRecording) => {
        if (recording.id !== uuid(1) || !held) return;
        held = false;
        await importing.promise;
      },
    });
    const jobs = new JobsAdapter(sim.owner);
    const stop = jobs.subscribe(() => undefined);
    await sim.record(uuid(1));
    await sim.send('stop', uuid(1));
    if (afterNext) await sim.record(uuid(2));
    importing.reject(new Error('The recording could not be imported.'));
    await settle();
    if (!afterNext) await sim.record(uuid(2));
    expect(jobs.get().errors.get(uuid(1))).toBe('Session failed (backend_or_storage_unavailable). Saved audio and previous text remain available; retry when ready.');

    // The owner retries another recording only once the newer dictation has finished.
    await sim.send('stop', uuid(2));
    sim.api.set(sim.api.jobFor(uuid(2)).id, 'succeeded');
    await settle();
    await jobs.transcribe(uuid(1));
    await settle();
    expect(sim.api.jobFor(uuid(1)).status.state).toBe('queued');
    expect(jobs.get().errors.has(uuid(1))).toBe(false);
    stop();
  });

  it('words a failed session with its code', () => {
    expect(sessionFailure('capture_failed')).toBe(
      'Session failed (capture_failed). Saved audio and previous text remain available; retry when ready.',
    );
  });
});
