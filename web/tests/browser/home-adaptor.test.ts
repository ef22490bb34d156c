// The Home tab against the real API routes through the page adaptor: a recording uploaded to the
// service and transcribed by its OpenAI stand-in, then read in the reader, whose mode, mode
// provider, live-processing and processed-text reads and a cleanup are answered by the real routes. The native
// shell stays the scripted fake; it lists the same recording and the page's saved job for it.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import type { NativeRecording } from '../../src/capture/status';
import { Harness } from './harness';
import { call, upload, wavBytes } from './service-calls';
import { scriptShell } from './shell-fixture';

vi.setConfig({ testTimeout: 90_000 });

let harness: Harness;
beforeAll(async () => {
  harness = await Harness.start({ backend: 'adaptor' });
});
afterAll(async () => harness?.close());

describe('Home on the real routes', () => {
  it('reads a job the OpenAI stand-in transcribed, with the real mode, live-processing, processed and cleanup routes', async () => {
    // The service's own state first: the stand-in's model chosen, a recording and its job.
    const setup = await harness.open('/');
    const read = await call(setup.page, 'GET', '/api/v1/settings');
    expect(read.status).toBe(200);
    const settings = read.body.data as { transcription: Record<string, unknown> };
    const transcription = { ...settings.transcription, selection: { provider: 'openai', model: 'gpt-4o-transcribe' } };
    const saved = await call(setup.page, 'PUT', '/api/v1/settings', { ...settings, transcription });
    expect(saved.status, JSON.stringify(saved.body)).toBe(200);

    const id = crypto.randomUUID();
    const createdAt = Date.now() - 60_000;
    const audio = wavBytes();
    const native: NativeRecording = { id, created_at_ms: createdAt, input_language: 'en', duration_ms: 1500, byte_length: audio.length, mime_type: 'audio/wav', capture_state: 'complete', chunk_count: 1, sample_rate: 16_000, channels: 1 };
    const uploaded = await upload(
      setup.page,
      { id, created_at_ms: createdAt, mime_type: 'audio/wav', byte_length: audio.length, duration_ms: 1500, input_language: 'en', capture_state: 'complete' },
      audio,
    );
    expect(uploaded.status, JSON.stringify(uploaded.body)).toBe(201);
    const request = { recording_id: id, idempotency_key: crypto.randomUUID(), options: transcription };
    const submitted = await call(setup.page, 'POST', '/api/v1/transcriptions', request);
    expect(submitted.status, JSON.stringify(submitted.body)).toBeLessThan(300);
    const jobId = String(submitted.body.data?.id);
    let job: Record<string, unknown> = {};
    await expect
      .poll(
        async () => {
          job = (await call(setup.page, 'GET', `/api/v1/jobs/${jobId}`)).body.data ?? {};
          return (job.status as { state?: string } | undefined)?.state;
        },
        { timeout: 30_000 },
      )
      .toBe('succeeded');

    // The main window: the shell lists the recording and the page's store holds its job.
    const opened = await harness.open('/');
    const answers = new Map<string, number>();
    opened.page.on('response', (r) => {
      const path = new URL(r.url()).pathname;
      if (path.startsWith('/api/v1/modes') || path.startsWith(`/api/v1/jobs/${jobId}`)) answers.set(`${r.request().method()} ${path}`, r.status());
    });
    await opened.host.nextCall('saved_attempts');
    scriptShell(opened.host);
    opened.host.handlers.set('capture_list', () => ({ value: [native] }));
    opened.host.handlers.set('capture_get', (a) => ({ value: a.id === id ? native : null }));
    opened.host.handlers.set('saved_attempts', () => ({ value: [{ id, request, job, history: [] }] }));
    await opened.page.getByRole('button', { name: 'Retry now' }).click({ timeout: 5000 }).catch(() => {});
    const { page, problems } = opened;

    const reader = page.getByRole('article', { name: 'Transcript' });
    await expect(reader.getByRole('region', { name: 'As spoken transcript' }).textContent({ timeout: 20_000 })).resolves.toBe('The stand-in heard this.');
    await page.getByRole('button', { name: /The stand-in heard this\.$/ }).waitFor();
    // The mode chip names the real catalogue's active mode.
    await expect.poll(() => page.getByRole('button', { name: 'Regular' }).isEnabled()).toBe(true);
    await expect
      .poll(() => Object.fromEntries(answers))
      .toMatchObject({
        'GET /api/v1/modes': 200,
        'GET /api/v1/modes/providers': 200,
        [`GET /api/v1/jobs/${jobId}/live-processing`]: 200,
        [`GET /api/v1/jobs/${jobId}/processed`]: 200,
      });

    // "Clean up" runs through the real cleanup route and the job's reads. The first configured
    // choice is OpenAI's text model, which the adaptor's OpenAI stand-in (a speech service) refuses:
    // the reader says so and keeps the transcript.
    await reader.getByRole('button', { name: 'More actions' }).click();
    await page.getByRole('menuitem', { name: 'Clean up' }).click();
    await reader.getByText('Cleanup failed: Cleanup provider rejected the selected model or request.').waitFor({ timeout: 20_000 });
    await expect(reader.getByRole('region', { name: 'As spoken transcript' }).textContent()).resolves.toBe('The stand-in heard this.');
    expect(answers.get(`POST /api/v1/jobs/${jobId}/cleanup`)).toBe(202);
    expect(problems).toEqual([]);
  });
});
