import { describe, expect, it } from 'vitest';
import { FakeClock, settle } from '../core/clock-fake';
import { commands, deferred, FakeShell } from '../core/shell-fake';
import { recordingFileName } from './file-name';
import { NativeCaptureClient, START_FAILED, STOP_FIRST, STOP_UNCONFIRMED, type CaptureLevel } from './native-capture-client';
import { PreviewWorker } from './preview-worker';
import { FakeRecorder } from './recorder-fake';

const ID = '0a1b2c3d-4e5f-4a6b-9c7d-8e9fa0b1c2d3';
const OTHER = '11111111-2222-4333-8444-555555555555';

function setup() {
  const clock = new FakeClock();
  const shell = new FakeShell();
  const recorder = new FakeRecorder(shell, () => clock.now());
  const client = new NativeCaptureClient(shell, clock);
  const states: string[] = [];
  const levels: CaptureLevel[] = [];
  client.subscribe((s) => states.push(s.state));
  client.subscribeLevel((l) => levels.push(l));
  return { clock, shell, recorder, client, states, levels };
}

describe('NativeCaptureClient', () => {
  it('follows a capture from start to stop, passing each level on once', async () => {
    const { clock, shell, recorder, client, states, levels } = setup();
    await client.start('en', ID);
    expect(shell.called('capture_start')[0]?.args).toEqual({ id: ID, language: 'en' });
    expect(client.snapshot()).toMatchObject({ state: 'recording', listening: false, recordingId: ID });

    recorder.speak(3200, 0.1, 0.4);
    expect(client.snapshot()).toMatchObject({ state: 'recording', listening: true, savedBytes: 3200 });
    // The poll brings the same level again: it is not passed on twice.
    await clock.advance(100);
    expect(shell.called('capture_status')).toHaveLength(1);
    expect(levels).toEqual([{ rms: 0.1, peak: 0.4 }]);

    // A status for another recording changes nothing.
    shell.emit('quillo-capture-status', { ...recorder.status, id: OTHER, saved_bytes: 1 });
    expect(client.snapshot().savedBytes).toBe(3200);

    await client.stopAndDrain(true);
    expect(shell.called('capture_stop')[0]?.args).toEqual({ transcribe: true });
    expect(states).toEqual(['requesting', 'recording', 'recording', 'recording', 'stopping', 'idle']);
    // Neither a late event nor the poll revives the stopped capture.
    shell.emit('quillo-capture-status', { ...recorder.status, active: true });
    await clock.advance(1000);
    expect(client.snapshot().state).toBe('idle');
    expect(shell.called('capture_status')).toHaveLength(1);
  });

  it('sends nothing for a start while not idle', async () => {
    const { shell, client } = setup();
    await client.start('en', ID);
    await client.start('en', OTHER);
    expect(shell.called('capture_start')).toHaveLength(1);
  });

  it('ends a capture at once when the stop came while capture_start was answering', async () => {
    const { shell, recorder, client } = setup();
    const gate = deferred<void>();
    recorder.startGate = gate.promise;
    const started = client.start('en', ID);
    await settle();
    const stopped = client.stop();
    // Status events while the start is in flight are ignored.
    shell.emit('quillo-capture-status', { ...recorder.status, active: true, id: ID });
    expect(client.snapshot().state).toBe('requesting');
    gate.resolve();
    await Promise.all([started, stopped]);
    expect(shell.trail()).toEqual(commands('capture_start', 'capture_stop'));
    expect(shell.called('capture_stop')[0]?.args).toEqual({ transcribe: false });
    expect(client.snapshot().state).toBe('idle');
  });

  it.each([
    ['the shell sentence', 'Recorder unavailable.', 'Recorder unavailable.'],
    ['an error message', new Error('Default mode unavailable.'), 'Default mode unavailable.'],
    ['the fallback', 42, START_FAILED],
  ])('leaves a failed start idle with %s', async (_name, refusal, sentence) => {
    const { shell, client } = setup();
    shell.handlers.set('capture_start', () => {
      throw refusal;
    });
    await client.start('en', ID);
    expect(client.snapshot()).toMatchObject({ state: 'idle', error: sentence });
  });

  it('reports a stop the shell could not confirm', async () => {
    const { shell, client } = setup();
    await client.start('en', ID);
    shell.handlers.set('capture_stop', () => {
      throw 'Recorder unavailable.';
    });
    await client.stopAndDrain(true);
    expect(client.snapshot()).toMatchObject({ state: 'idle', error: STOP_UNCONFIRMED });
  });

  it('stops the capture without transcription when a status poll fails', async () => {
    const { clock, shell, client } = setup();
    await client.start('en', ID);
    shell.handlers.set('capture_status', () => {
      throw 'Recorder unavailable.';
    });
    await clock.advance(100);
    expect(shell.called('capture_stop')[0]?.args).toEqual({ transcribe: false });
    expect(client.snapshot().state).toBe('idle');
  });

  it('refuses to delete the recording being captured', async () => {
    const { recorder, client } = setup();
    await client.start('en', ID);
    await expect(client.deleteRecording(ID)).rejects.toThrow(STOP_FIRST);
    await client.stop();
    await client.deleteRecording(ID);
    expect(recorder.recordings.has(ID)).toBe(false);
  });
});

describe('PreviewWorker', () => {
  const local = { selection: { provider: 'local', model: 'small' }, cleanup: { mode: 'model', model: 'x' } };

  it('gives no draft for a cloud model', async () => {
    const shell = new FakeShell();
    const texts: string[] = [];
    new PreviewWorker((t) => texts.push(t), shell).start(ID, { selection: { provider: 'openai', model: 'm' } });
    await settle();
    expect(texts).toEqual(['']);
    expect(shell.listening('quillo-preview')).toBe(0);
    expect(shell.calls).toEqual([]);
  });

  it('follows the session draft of a local model until stopped', async () => {
    const shell = new FakeShell();
    shell.handlers.set('capture_preview_start', () => null);
    const texts: string[] = [];
    const worker = new PreviewWorker((t) => texts.push(t), shell);
    worker.start(ID, local);
    await settle();
    expect(shell.called('capture_preview_start')[0]?.args).toEqual({ id: ID, options: { ...local, cleanup: { mode: 'off' } } });
    shell.emit('quillo-preview', { id: OTHER, text: 'not ours' });
    shell.emit('quillo-preview', { id: ID, text: 'hello wor' });
    worker.stop();
    shell.emit('quillo-preview', { id: ID, text: 'hello world' });
    expect(texts).toEqual(['', 'hello wor']);
  });
});

it('names a downloaded recording after its UTC creation time and type', () => {
  const at = Date.UTC(2026, 0, 2, 3, 4, 5, 678);
  expect(recordingFileName({ created_at_ms: at, mime_type: 'audio/wav' })).toBe('pellwick-dictate-2026-01-02T03-04-05-678Z.wav');
  expect(recordingFileName({ created_at_ms: at, mime_type: 'audio/mp4' })).toMatch(/\.m4a$/);
  expect(recordingFileName({ created_at_ms: at, mime_type: 'audio/ogg;codecs=opus' })).toMatch(/\.ogg$/);
  expect(recordingFileName({ created_at_ms: at, mime_type: 'audio/x-unknown' })).toMatch(/\.webm$/);
});
