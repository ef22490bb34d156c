import { describe, expect, it } from 'vitest';
import { settle } from '../core/clock-fake';
import { NO_SPEECH } from './deliver';
import { DISCARD_ATTEMPTS, DISCARD_RETRY_MS } from './machine';
import { bindDesktopBridge } from './desktop-bridge';
import type { SessionSnapshot } from './message';
import { SessionOwner } from './owner';
import { commands, deferred } from '../core/shell-fake';
import { CLOUD, Simulator, uuid } from './simulator';

const S1 = uuid(1);
const S2 = uuid(2);

async function opened(): Promise<Simulator> {
  const sim = new Simulator();
  await sim.open();
  return sim;
}

describe('a dictation', () => {
  it('goes from start to a delivered success with one deliver_transcript', async () => {
    const sim = await opened();
    const start = uuid(0xa);
    expect((await sim.send('start', S1, start)).outcome).toBe('accepted');
    expect(sim.shell.called('capture_start')[0]?.args).toEqual({ id: S1, language: 'en' });
    sim.recorder.speak(3200, 0.2, 0.5);
    await sim.clock.advance(100);
    expect(sim.messages.filter((m) => m.kind === 'level')).toEqual([
      expect.objectContaining({ session_id: S1, sequence: 1, rms: 0.2, peak: 0.5 }),
    ]);
    expect((await sim.send('stop', S1)).outcome).toBe('accepted');
    expect(sim.shell.called('capture_stop')[0]?.args).toEqual({ transcribe: true });
    const job = sim.api.jobFor(S1);
    expect(job.request).toMatchObject({ recording_id: S1, idempotency_key: start });
    sim.api.set(job.id, 'transcribing');
    await settle();
    sim.api.set(job.id, 'succeeded', { raw: 'hello world' });
    await settle();

    // `saved` is shown as `saving` while the job is being made.
    expect(sim.states()).toEqual([
      'requesting',
      'capturing',
      'capturing',
      'saving',
      'saving',
      'queued',
      'transcribing',
      'transcribing:processing_text',
      'success',
    ]);
    expect(sim.snapshots().map((s) => s.revision)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9]);
    expect(sim.shell.called('deliver_transcript').map((c) => c.args)).toEqual([{ sessionId: S1, jobId: job.id, text: 'Hello world.' }]);
    expect(sim.owner.delivery()).toEqual({ copied: false, pasted: true, message: 'Inserted', app: 'Editor' });
    expect(sim.window.quilloCanDeleteHistory).toBeTypeOf('function');
    expect((sim.window.quilloCanDeleteHistory as () => boolean)()).toBe(true);
  });

  it('delivers a job reported twice once', async () => {
    const sim = await opened();
    await sim.record(S1);
    await sim.send('stop', S1);
    const done = sim.api.set(sim.api.jobFor(S1).id, 'succeeded');
    await settle();
    sim.shell.emit('quillo-job-status', { ...done, updated_at_ms: done.updated_at_ms + 1 });
    await sim.clock.advance(1000);
    expect(sim.shell.called('prepare_delivery')).toHaveLength(1);
    expect(sim.shell.called('deliver_transcript')).toHaveLength(1);
  });

  it('sends nothing for a blank transcript', async () => {
    const sim = await opened();
    await sim.record(S1);
    await sim.send('stop', S1);
    sim.api.set(sim.api.jobFor(S1).id, 'succeeded', { raw: '  \n' });
    await settle();
    expect(sim.state()).toBe('success');
    expect(sim.owner.delivery()?.message).toBe(NO_SPEECH);
    expect(sim.shell.called('prepare_delivery')).toEqual([]);
    expect(sim.shell.called('deliver_transcript')).toEqual([]);
  });

  it('ends in error with the failed job code and keeps the audio', async () => {
    const sim = await opened();
    await sim.record(S1);
    await sim.send('stop', S1);
    sim.api.set(sim.api.jobFor(S1).id, 'failed', { code: 'provider_timeout' });
    await settle();
    expect(sim.owner.snapshot()).toMatchObject({ state: 'error', error_code: 'provider_timeout', audio_saved: true });
  });
});

describe('settings still loading', () => {
  it.each([
    ['submits with the start id once options arrive', true, ['saving', 'queued']],
    ['keeps the audio unsent when no options arrive', false, ['saving', 'saved']],
  ])('%s', async (_name, configured, tail) => {
    const sim = await opened();
    sim.settings = { language: 'he', options: null, loading: true };
    const start = uuid(0xa);
    await sim.send('start', S1, start);
    expect(sim.shell.called('capture_start')[0]?.args).toEqual({ id: S1, language: 'he' });
    sim.recorder.speak(3200);
    await settle();
    await sim.send('stop', S1);
    expect(sim.owner.snapshot().state).toBe('saving');
    expect(sim.api.submitted).toEqual([]);
    sim.settings = { language: 'en', options: configured ? CLOUD : null, loading: false };
    sim.owner.settingsLoaded();
    await settle();
    expect(sim.states().slice(-2)).toEqual(tail);
    expect(sim.api.submitted.map((r) => r.idempotency_key)).toEqual(configured ? [start] : []);
  });
});

describe('commands', () => {
  it('answers repeats, stale epochs and sessions by the command table', async () => {
    const sim = await opened();
    const start = uuid(0xa);
    await sim.send('start', S1, start);
    const cases: [string, () => Promise<unknown>, string, string | null][] = [
      ['the same start again', () => sim.send('start', S1, start), 'duplicate', null],
      ['another action under a known id', () => sim.send('stop', S1, start), 'rejected', 'invalid_message'],
      ['an old epoch', () => sim.send('stop', S1, undefined, uuid(0xe)), 'rejected', 'stale_epoch'],
      ['a start while capturing', () => sim.send('start', S2), 'rejected', 'busy'],
      ['a stop for another session', () => sim.send('stop', S2), 'rejected', 'stale_session'],
      ['a retry while capturing', () => sim.send('retry', S1), 'rejected', 'busy'],
      ['a retry of another session while capturing', () => sim.send('retry', S2), 'rejected', 'stale_session'],
    ];
    for (const [name, run, outcome, code] of cases) {
      expect(await run(), name).toMatchObject({ outcome, error_code: code });
    }
    expect(sim.state()).toBe('requesting');
  });

  it('returns a stored refusal again for the same command and forgets ids after 256 more', async () => {
    const sim = await opened();
    await sim.send('start', S1);
    const refused = uuid(0xb);
    expect(await sim.send('start', S2, refused)).toMatchObject({ outcome: 'rejected', error_code: 'busy' });
    await sim.send('stop', S1);
    // Still refused from the store, though a start would now be accepted.
    expect(await sim.send('start', S2, refused)).toMatchObject({ outcome: 'rejected', error_code: 'busy' });
    for (let i = 0; i < 256; i++) await sim.owner.dispatch({ version: 1, kind: 'command', epoch: sim.owner.epoch, command_id: uuid(0x1000 + i), action: 'snapshot', session_id: null });
    expect(await sim.send('start', S2, refused)).toMatchObject({ outcome: 'accepted' });
  });

  it('refuses a message that is not a command', async () => {
    const sim = await opened();
    await expect(sim.owner.dispatch({ ...sim.owner.snapshot() })).rejects.toThrow('invalid_message');
  });
});

describe('starting and stopping', () => {
  it('ends a stop during capture_start canceled, stopping the capture without transcription', async () => {
    const sim = await opened();
    const gate = deferred<void>();
    sim.recorder.startGate = gate.promise;
    await sim.send('start', S1);
    expect(await sim.send('stop', S1)).toMatchObject({ outcome: 'accepted' });
    gate.resolve();
    await settle();
    expect(sim.shell.trail().filter((c) => /^capture_(get|start|stop)$/.test(c))).toEqual(commands('capture_get', 'capture_start', 'capture_stop'));
    expect(sim.shell.called('capture_stop')[0]?.args).toEqual({ transcribe: false });
    expect(sim.states()).toEqual(['requesting', 'canceled']);
    expect(sim.api.submitted).toEqual([]);
  });

  it.each([
    ['a receipt from an earlier page', (sim: Simulator) => sim.receipts.add(S1), false],
    ['a saved recording under that id', (sim: Simulator) => sim.recorder.addSaved(S1, 640), true],
  ])('refuses to start a session id again because of %s', async (_name, arrange, audioSaved) => {
    const sim = await opened();
    arrange(sim);
    await sim.send('start', S1);
    expect(sim.owner.snapshot()).toMatchObject({ state: 'error', error_code: 'session_exists', audio_saved: audioSaved });
    expect(sim.shell.called('capture_start')).toEqual([]);
  });

  it('reports a capture that did not start as capture_failed', async () => {
    const sim = await opened();
    sim.recorder.startRefusal = 'Recorder unavailable.';
    await sim.send('start', S1);
    expect(sim.owner.snapshot()).toMatchObject({ state: 'error', error_code: 'capture_failed' });
  });

  it('holds a start behind a running stop, and refuses it when a stop for it came meanwhile', async () => {
    const sim = await opened();
    await sim.record(S1);
    const gate = deferred<void>();
    sim.recorder.stopGate = gate.promise;
    await sim.send('stop', S1);
    const waiting = sim.owner.dispatch({ version: 1, kind: 'command', epoch: sim.owner.epoch, command_id: uuid(0xc), action: 'start', session_id: S2 });
    const other = sim.owner.dispatch({ version: 1, kind: 'command', epoch: sim.owner.epoch, command_id: uuid(0xd), action: 'start', session_id: uuid(3) });
    expect(await sim.send('cancel', uuid(3))).toMatchObject({ outcome: 'accepted' });
    gate.resolve();
    expect(await waiting).toMatchObject({ outcome: 'accepted' });
    expect(await other).toMatchObject({ outcome: 'rejected', error_code: 'canceled' });
    expect(sim.owner.snapshot()).toMatchObject({ state: 'requesting', session_id: S2 });
  });
});

describe('cancel, discard and undo', () => {
  it('cancel while queued stops retries and deletes the audio once the job has ended', async () => {
    const sim = await opened();
    await sim.record(S1);
    await sim.send('stop', S1);
    const job = sim.api.jobFor(S1);
    // The shell refuses to delete audio whose job still runs.
    sim.recorder.deleteRefusal = 'Recording has queued or active transcription; wait for it to finish before deleting.';
    expect(await sim.send('cancel', S1)).toMatchObject({ outcome: 'accepted' });
    expect(sim.owner.snapshot()).toMatchObject({ state: 'canceled', audio_saved: true });
    expect(sim.api.canceledRetries).toEqual([job.id]);
    await sim.clock.advance(2000);
    await sim.clock.advance(2000);
    expect(sim.shell.called('capture_delete')).toHaveLength(2);
    sim.api.set(job.id, 'failed');
    sim.recorder.deleteRefusal = null;
    await sim.clock.advance(2000);
    expect(sim.recorder.recordings.has(S1)).toBe(false);
    expect(sim.api.stored.has(S1)).toBe(false);
    expect(sim.owner.snapshot()).toMatchObject({ state: 'canceled', audio_saved: false });
  });

  it('a stop while queued changes nothing', async () => {
    const sim = await opened();
    await sim.record(S1);
    await sim.send('stop', S1);
    const before = sim.owner.snapshot();
    expect(await sim.send('stop', S1)).toMatchObject({ outcome: 'accepted' });
    expect(sim.owner.snapshot()).toEqual(before);
  });

  it('cancel while requesting queues the deletion, first tried after 2 s', async () => {
    const sim = await opened();
    await sim.send('start', S1);
    await sim.send('cancel', S1);
    expect(sim.state()).toBe('canceled');
    await sim.clock.advance(1999);
    expect(sim.shell.called('capture_delete')).toEqual([]);
    await sim.clock.advance(1);
    expect(sim.shell.called('capture_delete')).toHaveLength(1);
  });

  it('discardWithUndo then keep within the delay keeps the recording', async () => {
    const sim = await opened();
    await sim.record(S1);
    expect(await sim.owner.discardWithUndo(5000)).toMatchObject({ outcome: 'accepted' });
    await settle();
    expect(sim.owner.snapshot()).toMatchObject({ state: 'canceled', audio_saved: true });
    await sim.clock.advance(4000);
    expect(sim.owner.keep(S1)).toBe(true);
    await sim.clock.advance(10_000);
    expect(sim.shell.called('capture_delete')).toEqual([]);
    expect(sim.recorder.recordings.has(S1)).toBe(true);
    expect(sim.owner.snapshot()).toMatchObject({ state: 'canceled', audio_saved: true });
  });

  it('discardWithUndo then keep while the capture is still being saved keeps the recording', async () => {
    const sim = await opened();
    await sim.record(S1);
    const gate = deferred<void>();
    sim.recorder.stopGate = gate.promise;
    await sim.owner.discardWithUndo(5000);
    expect(sim.owner.keep(S1)).toBe(true);
    gate.resolve();
    await settle();
    // Past the undo time and every retry a queued deletion would get.
    await sim.clock.advance(5000 + DISCARD_ATTEMPTS * DISCARD_RETRY_MS);
    expect(sim.shell.called('capture_delete')).toEqual([]);
    expect(sim.recorder.recordings.has(S1)).toBe(true);
    expect(sim.owner.snapshot()).toMatchObject({ state: 'canceled', audio_saved: true });
  });

  it('discardWithUndo left alone deletes the recording after the delay', async () => {
    const sim = await opened();
    await sim.record(S1);
    await sim.owner.discardWithUndo(5000);
    await sim.clock.advance(4999);
    expect(sim.recorder.recordings.has(S1)).toBe(true);
    await sim.clock.advance(1);
    expect(sim.recorder.recordings.has(S1)).toBe(false);
    expect(sim.owner.snapshot()).toMatchObject({ state: 'canceled', audio_saved: false });
  });
});

describe('retry, restore and detached sessions', () => {
  it.each([
    ['at once', async () => {}],
    ['while its job is being made', async () => void (await Promise.resolve())],
    ['while its job is queued', async () => await settle()],
  ])('joins a second retry of a saved recording sent %s: one job', async (_name, between) => {
    const sim = new Simulator();
    sim.recorder.addSaved(S1, 640);
    await sim.open();
    const retry = (id: number) => sim.owner.dispatch({ version: 1, kind: 'command', epoch: sim.owner.epoch, command_id: uuid(id), action: 'retry', session_id: S1 });
    const first = retry(0xa1);
    await between();
    const second = retry(0xa2);
    expect(await first).toMatchObject({ outcome: 'accepted' });
    expect(await second).toMatchObject({ outcome: 'duplicate' });
    await settle();
    sim.api.set(sim.api.jobFor(S1).id, 'succeeded');
    await settle();
    expect(sim.api.submitted).toHaveLength(1);
    expect(sim.state()).toBe('success');
  });

  it('retries saved audio under the retry id once, without pasting', async () => {
    const sim = await opened();
    await sim.record(S1);
    await sim.send('stop', S1);
    const first = sim.api.jobFor(S1);
    sim.api.set(first.id, 'failed');
    await settle();
    const retry = uuid(0xf);
    expect(await sim.send('retry', S1, retry)).toMatchObject({ outcome: 'accepted' });
    const second = sim.api.jobFor(S1);
    expect(second.request).toMatchObject({ idempotency_key: retry, retry_of_job_id: first.id });
    sim.api.set(second.id, 'succeeded');
    await settle();
    expect(sim.state()).toBe('success');
    expect(sim.shell.called('deliver_transcript')).toEqual([]);
    // After a reload the acknowledgements are gone, but the stored attempt knows the retry's id.
    const again = new Simulator();
    again.recorder.recordings.set(S1, sim.recorder.recordings.get(S1)!);
    again.api.stored.set(S1, sim.api.stored.get(S1)!);
    await again.open();
    expect(await again.send('retry', S1, retry)).toMatchObject({ outcome: 'duplicate' });
    expect(again.api.submitted).toEqual([]);
  });

  it('after a restart shows a saved recording whose job succeeded as success and pastes nothing', async () => {
    const sim = await opened();
    await sim.record(S1);
    await sim.send('stop', S1);
    sim.api.set(sim.api.jobFor(S1).id, 'succeeded');
    await settle();
    await sim.owner.dispose();

    const again = new Simulator();
    again.recorder.recordings.set(S1, sim.recorder.recordings.get(S1)!);
    again.api.stored.set(S1, sim.api.stored.get(S1)!);
    await again.open();
    expect(again.owner.snapshot()).toMatchObject({ state: 'success', session_id: S1, audio_saved: true });
    await again.clock.advance(2000);
    expect(again.shell.called('prepare_delivery')).toEqual([]);
  });

  // The job request fails (the shell's import refused on a busy machine, the service's answer
  // lost): the stored attempt is the page's promise, and the next page keeps it, with one job.
  it.each([
    ['was refused', false],
    ['was made but its answer lost', true],
  ])('after a restart submits a saved dictation whose job request %s, making one job', async (_, made) => {
    const sim = new Simulator();
    const service = sim.api.deps();
    await sim.open({
      submit: async (request) => {
        if (made) await service.submit(request);
        throw new Error('Request failed (503). Saved audio is still available.');
      },
    });
    await sim.record(S1);
    await sim.send('stop', S1);
    expect(sim.owner.snapshot()).toMatchObject({ state: 'error', session_id: S1, audio_saved: true });
    const key = sim.api.stored.get(S1)?.request.idempotency_key;
    expect(key).toBeDefined();
    await sim.owner.dispose();

    const again = new Simulator();
    again.recorder.recordings.set(S1, sim.recorder.recordings.get(S1)!);
    again.api.stored.set(S1, sim.api.stored.get(S1)!);
    for (const [id, job] of sim.api.jobs) again.api.jobs.set(id, job);
    await again.open();
    await settle();
    const jobs = [...again.api.jobs.values()].filter((j) => j.request.recording_id === S1);
    expect(jobs.map((j) => j.request.idempotency_key)).toEqual([key]);
    expect(again.owner.snapshot()).toMatchObject({ state: 'queued', session_id: S1, job_id: jobs[0]!.id });
    again.api.set(jobs[0]!.id, 'succeeded');
    await again.clock.advance(2000);
    expect(again.owner.snapshot()).toMatchObject({ state: 'success', session_id: S1 });
    expect(again.shell.called('deliver_transcript')).toEqual([]);
  });

  it('still pastes a detached session and reports the waiting count to the shell', async () => {
    const sim = await opened();
    sim.shell.handlers.set('session_event', () => null);
    sim.shell.handlers.set('session_waiting', () => null);
    bindDesktopBridge(sim.owner, sim.shell, sim.window);
    await settle();
    await sim.record(S1);
    await sim.send('stop', S1);
    const job = sim.api.jobFor(S1);
    await sim.send('start', S2);
    expect(sim.owner.waiting()).toBe(1);
    sim.api.set(job.id, 'succeeded');
    await settle();
    expect(sim.shell.called('deliver_transcript').map((c) => c.args.sessionId)).toEqual([S1]);
    expect(sim.owner.waiting()).toBe(0);
    expect(sim.shell.called('session_waiting').map((c) => c.args.count)).toEqual([1, 0]);
    expect(sim.owner.snapshot()).toMatchObject({ session_id: S2 });
  });
});

describe('creation and detached limits', () => {
  it('forgets a failed creation so the next call tries again, then keeps the owner', async () => {
    const sim = new Simulator();
    let list = 0;
    sim.shell.handlers.set('capture_list', () => {
      if (++list === 1) throw 'Saved recordings unavailable.';
      return [];
    });
    const deps = { settings: () => sim.settings, link: sim.shell, clock: sim.clock, jobs: sim.api.deps({ clock: sim.clock, link: sim.shell }), window: sim.window };
    await expect(SessionOwner.create(deps)).rejects.toBe('Saved recordings unavailable.');
    expect(sim.window.quilloCanDeleteHistory).toBeUndefined();
    const owner = await SessionOwner.create(deps);
    expect(await SessionOwner.create(deps)).toBe(owner);
    await owner.dispose();
  });

  it('keeps sixteen detached sessions; the oldest of seventeen is no longer pasted', async () => {
    const sim = await opened();
    const sessions = Array.from({ length: 18 }, (_, i) => uuid(0x100 + i));
    for (const session of sessions) {
      await sim.record(session);
      await sim.send('stop', session);
    }
    expect(sim.owner.waiting()).toBe(16);
    for (const session of sessions.slice(0, 17)) sim.api.set(sim.api.jobFor(session).id, 'succeeded');
    await settle();
    const pasted = sim.shell.called('deliver_transcript').map((c) => c.args.sessionId);
    expect(pasted).toEqual(sessions.slice(1, 17));
    expect(sim.owner.waiting()).toBe(0);
  });
});

describe('DesktopBridge', () => {
  async function bound() {
    const sim = await opened();
    for (const c of commands('session_event', 'session_refused', 'quit_ready')) sim.shell.handlers.set(c, () => null);
    const unbind = bindDesktopBridge(sim.owner, sim.shell, sim.window);
    await settle();
    return { sim, unbind };
  }
  const command = (sim: Simulator, action: string, session: string) => ({
    version: 1,
    kind: 'command',
    epoch: sim.owner.epoch,
    command_id: sim.fresh(),
    action,
    session_id: session,
  });

  it('tells the shell the epoch, relays commands and reports refused starts', async () => {
    const { sim, unbind } = await bound();
    const first = sim.shell.called('session_event')[0]?.args.message as SessionSnapshot;
    expect(first).toMatchObject({ kind: 'snapshot', epoch: sim.owner.epoch, state: 'idle' });
    sim.shell.emit('quillo-command', command(sim, 'start', S1));
    await settle();
    sim.shell.emit('quillo-command', command(sim, 'start', S2));
    await settle();
    expect(sim.shell.called('session_refused').map((c) => c.args)).toEqual([{ sessionId: S2, code: 'busy' }]);
    expect((sim.window.quilloDesktopSnapshot as () => SessionSnapshot)().state).toBe('requesting');
    unbind();
    expect(sim.window.quilloDesktopSnapshot).toBeUndefined();
    expect(sim.shell.listening('quillo-command')).toBe(0);
  });

  it('on quit during capture keeps the audio, ends canceled, then answers quit_ready', async () => {
    const { sim } = await bound();
    await sim.record(S1);
    sim.shell.emit('quillo-quit', null);
    await settle();
    expect(sim.shell.called('capture_stop')[0]?.args).toEqual({ transcribe: false });
    expect(sim.owner.snapshot()).toMatchObject({ state: 'canceled', audio_saved: true });
    expect(sim.shell.trail().slice(-1)).toEqual(commands('quit_ready'));
    expect(sim.recorder.recordings.get(S1)?.byte_length).toBe(3200);
  });

  it('drains the owner when a command fails the protocol or the shell refuses a session event', async () => {
    const { sim } = await bound();
    await sim.record(S1);
    sim.shell.emit('quillo-command', { version: 1, kind: 'command', bogus: true });
    await settle();
    expect(sim.owner.snapshot()).toMatchObject({ state: 'canceled', audio_saved: true });

    const other = await bound();
    other.sim.shell.handlers.set('session_event', () => {
      throw 'Invalid session event.';
    });
    await other.sim.send('start', S2);
    await settle();
    expect(other.sim.state()).toBe('canceled');
  });
});

describe('the effect runner', () => {
  it('lets a quit during a stop wait for the capture to be saved, then ends it canceled with its audio kept', async () => {
    const sim = await opened();
    await sim.record(S1);
    const gate = deferred<void>();
    sim.recorder.stopGate = gate.promise;
    await sim.send('stop', S1);
    let drained = false;
    const draining = sim.owner.stopAndDrain().then(() => {
      drained = true;
    });
    await settle();
    expect(drained).toBe(false);
    expect(sim.state()).toBe('saving');
    gate.resolve();
    await draining;
    expect(sim.owner.snapshot()).toMatchObject({ state: 'canceled', audio_saved: true });
    expect(sim.shell.called('capture_stop').map((c) => c.args)).toEqual([{ transcribe: true }]);
    expect(sim.api.submitted).toEqual([]);
  });

  it('after a dispose during a pending submit, the job it makes is neither shown nor delivered', async () => {
    const sim = new Simulator();
    const base = sim.api.deps();
    const gate = deferred<void>();
    await sim.open({
      submit: async (request) => {
        await gate.promise;
        return base.submit(request);
      },
    });
    await sim.record(S1);
    await sim.send('stop', S1);
    const before = sim.owner.snapshot();
    expect(before).toMatchObject({ state: 'saving', session_id: S1 });
    await sim.owner.dispose();
    gate.resolve();
    await settle();
    sim.api.set(sim.api.jobFor(S1).id, 'succeeded');
    await sim.clock.advance(5000);
    expect(sim.owner.snapshot()).toEqual(before);
    expect(sim.shell.called('prepare_delivery')).toEqual([]);
    expect(sim.shell.called('deliver_transcript')).toEqual([]);
  });

  it('clears the discard timer on dispose, so nothing is deleted after it', async () => {
    const sim = await opened();
    await sim.send('start', S1);
    await sim.send('cancel', S1);
    const timers = sim.clock.pending();
    await sim.owner.dispose();
    expect([timers > 0, sim.clock.pending()]).toEqual([true, 0]);
    await sim.clock.advance(10_000);
    expect(sim.shell.called('capture_delete')).toEqual([]);
  });
});
