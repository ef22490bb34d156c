// The session owner in the built main page, against a scripted shell and API: one whole dictation
// seen through the Home tab's dock and history, and a reload between storing a transcription request and
// submitting it.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { envelope, type ApiRequest } from './fake-api';
import type { NativeRecording } from '../../src/capture/status';
import type { FakeHost } from './fake-host';
import { ARTIFACTS_DIR, Harness } from './harness';

let harness: Harness;
beforeAll(async () => {
  harness = await Harness.start();
  mkdirSync(ARTIFACTS_DIR, { recursive: true });
});
afterAll(async () => harness?.close());

const SESSION = '0a1b2c3d-4e5f-4a6b-9c7d-8e9fa0b1c2d3';
const OPTIONS = {
  selection: { provider: 'openai', model: 'gpt-4o-transcribe' },
  input_language: 'en',
  output_language: { mode: 'keep' },
  vocabulary: { hints: [], corrections: [], snippets: [] },
  cleanup: { mode: 'off' },
};

type Recording = NativeRecording;

// The native capture service and delivery as the shell answers them, kept across page loads.
function scriptShell(host: FakeHost, recordings: Map<string, Recording>, options: { importHangs?: boolean } = {}) {
  let status = { active: false, id: null as string | null, elapsed: 0, saved_bytes: 0, error: null, rms: 0, peak: 0, level_sequence: 0, drain_confirmed: false, listening: false };
  const h = host.handlers;
  h.set('saved_attempts', () => ({ value: [] }));
  h.set('capture_list', () => ({ value: [...recordings.values()] }));
  h.set('capture_get', (a) => ({ value: recordings.get(String(a.id)) ?? null }));
  h.set('capture_start', (a) => {
    const id = String(a.id);
    status = { ...status, active: true, id, listening: true, saved_bytes: 6400, elapsed: 200, level_sequence: 1, rms: 0.1, peak: 0.4 };
    recordings.set(id, { id, created_at_ms: Date.now(), input_language: 'en', duration_ms: 0, byte_length: 0, mime_type: 'audio/wav', capture_state: 'capturing', chunk_count: 0, sample_rate: 16000, channels: 1 });
    return { value: status };
  });
  h.set('capture_status', () => ({ value: status }));
  h.set('capture_stop', () => {
    if (status.id !== null) {
      const r = recordings.get(status.id);
      if (r) recordings.set(r.id, { ...r, capture_state: 'complete', byte_length: status.saved_bytes, duration_ms: status.elapsed });
    }
    status = { ...status, active: false, listening: false, drain_confirmed: true };
    return { value: status };
  });
  h.set('capture_import', () => (options.importHangs ? new Promise(() => undefined) : { value: null }));
  h.set('capture_preview_start', () => ({ value: null }));
  h.set('session_event', () => ({ value: null }));
  h.set('session_waiting', () => ({ value: null }));
  h.set('prepare_delivery', () => ({ value: { text: 'Hello from the stand-in.', fallback_used: false, original_used: false, selected_model: null, notice: null } }));
  h.set('deliver_transcript', () => ({ value: { copied: false, pasted: true, message: 'Inserted into Editor.', app: 'Editor' } }));
}

// The job routes: one job per idempotency key, succeeding at its first read.
function scriptJobs() {
  const jobs = new Map<string, { id: string; request: Record<string, unknown>; created_at_ms: number; updated_at_ms: number; status: unknown }>();
  harness.api.routes.set('GET /api/v1/setup', () =>
    envelope({ mode: 'desktop', first_run: false, settings: { ui_language: 'en', transcription: OPTIONS }, runtime: { worker: { state: 'stopped' } }, models: [], cloud: [] }),
  );
  harness.api.routes.set('GET /api/v1/providers', () => ({ status: 200, body: { providers: [{ id: 'openai', name: 'OpenAI', configured: true, available: true }] } }));
  harness.api.routes.set('POST /api/v1/transcriptions', (r: ApiRequest) => {
    const request = (JSON.parse(r.body) as { data: Record<string, unknown> }).data;
    let job = [...jobs.values()].find((j) => j.request.idempotency_key === request.idempotency_key);
    if (job === undefined) {
      const id = `7e57ab1e-0000-4000-8000-${String(jobs.size + 1).padStart(12, '0')}`;
      job = { id, request, created_at_ms: Date.now(), updated_at_ms: Date.now(), status: { state: 'queued' } };
      jobs.set(id, job);
      const created = job;
      harness.api.routes.set(`GET /api/v1/jobs/${id}`, () => {
        created.status = { state: 'succeeded', result: { transcript: { raw_text: 'hello from the stand-in', input_language: 'en', selection: OPTIONS.selection, execution_location: 'cloud' }, cleanup: { state: 'off' } } };
        created.updated_at_ms++;
        return envelope(created);
      });
    }
    return envelope(job);
  });
  return jobs;
}

async function epochOf(host: FakeHost): Promise<string> {
  const first = await host.nextCall('session_event');
  return (first.args.message as { epoch: string }).epoch;
}

function command(epoch: string, action: string, id: string) {
  return { version: 1, kind: 'command', epoch, command_id: id, action, session_id: SESSION };
}

// The live stage reads "Listening" once the microphone records (a stop before then cancels).
const listening = (page: Page) => page.getByText('Listening', { exact: true });

describe('session owner in the main page', () => {
  it('shows a dictation from start to delivery', async () => {
    const recordings = new Map<string, Recording>();
    const jobs = scriptJobs();
    const { page, host, problems } = await harness.open('/');
    // The owner fails to open against the unscripted shell; "Retry now" opens it at once.
    await host.nextCall('saved_attempts');
    scriptShell(host, recordings);
    await page.getByRole('button', { name: 'Retry now' }).click();
    const epoch = await epochOf(host);
    await page.getByRole('button', { name: 'Try a dictation here' }).waitFor();

    await host.emit(page, 'quillo-command', command(epoch, 'start', '1e2d3c4b-5a69-4788-97a6-b5c4d3e2f101'));
    await listening(page).waitFor();
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'main-session-recording.png') });

    await host.emit(page, 'quillo-command', command(epoch, 'stop', '1e2d3c4b-5a69-4788-97a6-b5c4d3e2f102'));
    await page.getByText(/^Pasted into Editor · 4 words in \d+\.\d s$/).waitFor();
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'main-session-delivered.png') });

    const job = [...jobs.values()][0];
    expect(job?.request).toMatchObject({ recording_id: SESSION, idempotency_key: '1e2d3c4b-5a69-4788-97a6-b5c4d3e2f101' });
    expect(host.calls.filter((c) => c.command === 'deliver_transcript').map((c) => c.args)).toEqual([
      { sessionId: SESSION, jobId: job?.id, text: 'Hello from the stand-in.' },
    ]);
    const states = host.calls.filter((c) => c.command === 'session_event').map((c) => (c.args.message as { state?: string }).state).filter(Boolean);
    expect(states.slice(0, 3)).toEqual(['idle', 'requesting', 'capturing']);
    expect(states.at(-1)).toBe('success');
    expect(problems).toEqual([]);
  });

  it('after a reload between storing and submitting, resubmits under the same key and makes one job', async () => {
    const recordings = new Map<string, Recording>();
    const jobs = scriptJobs();
    const earlier = harness.api.requests.length;
    const { page, host } = await harness.open('/');
    await host.nextCall('saved_attempts');
    scriptShell(host, recordings, { importHangs: true });
    await page.getByRole('button', { name: 'Retry now' }).click();
    const epoch = await epochOf(host);
    const start = '1e2d3c4b-5a69-4788-97a6-b5c4d3e2f201';
    await host.emit(page, 'quillo-command', command(epoch, 'start', start));
    await listening(page).waitFor();
    await host.emit(page, 'quillo-command', command(epoch, 'stop', '1e2d3c4b-5a69-4788-97a6-b5c4d3e2f202'));
    await host.nextCall('capture_import');
    // The request is in the page's store; the audio import never answers.
    const stored = await page.evaluate(
      () =>
        new Promise<unknown>((resolve) => {
          const open = indexedDB.open('vantel-quillo-transcription', 1);
          open.onsuccess = () => {
            const get = open.result.transaction('attempts').objectStore('attempts').get('0a1b2c3d-4e5f-4a6b-9c7d-8e9fa0b1c2d3');
            get.onsuccess = () => {
              resolve(get.result);
              open.result.close();
            };
          };
        }),
    );
    expect(stored).toMatchObject({ request: { idempotency_key: start }, history: [] });
    expect(stored).not.toHaveProperty('job');
    expect(jobs.size).toBe(0);

    host.calls.length = 0;
    scriptShell(host, recordings);
    await page.reload({ waitUntil: 'load' });
    const reloaded = await epochOf(host);
    expect(reloaded).not.toBe(epoch);
    await page.getByRole('button', { name: /Saved audio, not transcribed yet$/ }).waitFor();
    // A command under the old page's epoch is refused; the retry from the new page resubmits.
    await host.emit(page, 'quillo-command', command(reloaded, 'retry', '1e2d3c4b-5a69-4788-97a6-b5c4d3e2f203'));
    await page.getByRole('button', { name: /hello from the stand-in$/ }).waitFor();
    const posts = harness.api.requests.slice(earlier).filter((r) => r.method === 'POST' && r.path === '/api/v1/transcriptions');
    expect(posts.map((p) => (JSON.parse(p.body) as { data: { idempotency_key: string } }).data.idempotency_key)).toEqual([start]);
    expect(jobs.size).toBe(1);
    // A retried dictation is not pasted.
    expect(host.calls.filter((c) => c.command === 'deliver_transcript')).toEqual([]);
  });

  it('refuses to start a session id again after a reload, from the start receipts alone', async () => {
    const recordings = new Map<string, Recording>();
    scriptJobs();
    const { page, host } = await harness.open('/');
    await host.nextCall('saved_attempts');
    scriptShell(host, recordings);
    await page.getByRole('button', { name: 'Retry now' }).click();
    const epoch = await epochOf(host);
    await host.emit(page, 'quillo-command', command(epoch, 'start', '1e2d3c4b-5a69-4788-97a6-b5c4d3e2f301'));
    await listening(page).waitFor();
    await host.emit(page, 'quillo-command', command(epoch, 'cancel', '1e2d3c4b-5a69-4788-97a6-b5c4d3e2f302'));
    await listening(page).waitFor({ state: 'detached' });
    // The recording is gone, so only the page's receipt remembers the session.
    recordings.clear();

    host.calls.length = 0;
    await page.reload({ waitUntil: 'load' });
    const reloaded = await epochOf(host);
    await host.emit(page, 'quillo-command', command(reloaded, 'start', '1e2d3c4b-5a69-4788-97a6-b5c4d3e2f303'));
    // The refused start ends the dictation on screen as failed; the audio it names is not touched.
    await page.getByText('Couldn’t transcribe — your audio is saved').waitFor();
    expect(host.calls.filter((c) => c.command === 'capture_start')).toEqual([]);
  });
});
