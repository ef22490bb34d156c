// The processing panel in the reader's details against the real mode run routes, through the page
// adaptor: a job transcribed by the OpenAI stand-in, then processed with a Super mode whose first
// answer is lost in the browser after the route ran. "Retry same request" sends the same
// operation id, and the job keeps one attempt; an edited context field makes a new request.
import type { Route } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import type { NativeRecording } from '../../src/capture/status';
import { ARTIFACTS_DIR, Harness, routeBuiltPages } from './harness';
import { call, upload, wavBytes } from './service-calls';
import { scriptShell } from './shell-fixture';

vi.setConfig({ testTimeout: 150_000 });

let harness: Harness;
beforeAll(async () => {
  harness = await Harness.start({ backend: 'adaptor' });
});
afterAll(async () => harness?.close());

describe('processing a saved dictation with a mode', () => {
  it('retries a lost answer with the same operation id and starts afresh after an edit', async () => {
    const setup = await harness.open('/');
    const read = await call(setup.page, 'GET', '/api/v1/settings');
    const settings = read.body.data as { transcription: Record<string, unknown> };
    const transcription = { ...settings.transcription, selection: { provider: 'openai', model: 'gpt-4o-transcribe' } };
    expect((await call(setup.page, 'PUT', '/api/v1/settings', { ...settings, transcription })).status).toBe(200);
    // Super on the OpenRouter stand-in, allowed to use the application context.
    const modes = (await call(setup.page, 'GET', '/api/v1/modes')).body.data as { profiles: Record<string, unknown>[] };
    const profiles = modes.profiles.map((p) => (p.id === 'super' ? { ...p, text_model: { provider: 'openrouter', model: 'anthropic/claude-haiku-4.5' }, context: { application: true, selected_text: false, clipboard: false } } : p));
    const stored = await call(setup.page, 'PUT', '/api/v1/modes', { ...modes, active: 'super', profiles });
    expect(stored.status, JSON.stringify(stored.body)).toBe(200);

    const id = crypto.randomUUID();
    const createdAt = Date.now() - 60_000;
    const audio = wavBytes();
    const native: NativeRecording = { id, created_at_ms: createdAt, input_language: 'en', duration_ms: 1500, byte_length: audio.length, mime_type: 'audio/wav', capture_state: 'complete', chunk_count: 1, sample_rate: 16_000, channels: 1 };
    const uploaded = await upload(setup.page, { id, created_at_ms: createdAt, mime_type: 'audio/wav', byte_length: audio.length, duration_ms: 1500, input_language: 'en', capture_state: 'complete' }, audio);
    expect(uploaded.status).toBe(201);
    const request = { recording_id: id, idempotency_key: crypto.randomUUID(), options: transcription };
    const submitted = await call(setup.page, 'POST', '/api/v1/transcriptions', request);
    const jobId = String(submitted.body.data?.id);
    let job: Record<string, unknown> = {};
    await expect
      .poll(async () => {
        job = (await call(setup.page, 'GET', `/api/v1/jobs/${jobId}`)).body.data ?? {};
        return (job.status as { state?: string } | undefined)?.state;
      }, { timeout: 30_000 })
      .toBe('succeeded');
    await setup.context.close();

    const opened = await harness.open('/');
    const { page, problems } = opened;
    await routeBuiltPages(page);
    scriptShell(opened.host);
    opened.host.handlers.set('capture_list', () => ({ value: [native] }));
    opened.host.handlers.set('capture_get', (a) => ({ value: a.id === id ? native : null }));
    opened.host.handlers.set('saved_attempts', () => ({ value: [{ id, request, job, history: [] }] }));
    await page.reload();

    // The first processing answer is lost after the route ran: the page's request fails while the
    // same request, sent once from the page behind the test's back, reaches the service.
    const operations: string[] = [];
    let lose = true;
    await page.route('**/api/v1/jobs/*/processing', async (route: Route) => {
      const r = route.request();
      if (r.method() !== 'POST') return route.continue();
      const body = r.postData() ?? '';
      operations.push((JSON.parse(body) as { data: { operation_id: string } }).data.operation_id);
      if (!lose) return route.continue();
      lose = false;
      await page.evaluate(async ({ url, body }) => void (await fetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Test-Pass': '1' }, body })), { url: r.url(), body });
      return route.abort('connectionreset');
    });

    const reader = page.getByRole('article', { name: 'Transcript' });
    await reader.getByRole('region', { name: 'As spoken transcript' }).waitFor({ timeout: 30_000 });
    await reader.getByRole('button', { name: 'Details' }).click();
    await reader.getByText('Process with a mode').click();
    await reader.getByLabel('Application context').fill('Mail — Draft to Dana');
    await reader.getByRole('button', { name: 'Process saved transcript' }).click();
    await reader.getByRole('button', { name: 'Retry same request' }).waitFor();
    await reader.getByRole('button', { name: 'Retry same request' }).click();
    await expect.poll(() => operations.length).toBe(3);
    // The route's own pass-through counted too: the page's two sends and the test's copy.
    expect(new Set(operations).size).toBe(1);
    await expect.poll(async () => ((await call(page, 'GET', `/api/v1/jobs/${jobId}/processing`)).body.data as unknown as unknown[]).length).toBe(1);
    await reader.getByRole('region', { name: /result$/ }).first().waitFor();
    await page.screenshot({ path: `${ARTIFACTS_DIR}/modes-processing-light.png` });

    // Once the attempt has ended, an edited field makes the next send a new request.
    await expect.poll(() => reader.getByText('Processing… the original transcript remains available.').count(), { timeout: 30_000 }).toBe(0);
    await reader.getByLabel('Application context').fill('Mail — Draft to Noa');
    await reader.getByRole('button', { name: 'Process saved transcript' }).click();
    await expect.poll(() => operations.length).toBe(4);
    expect(operations[3]).not.toBe(operations[0]);
    expect(problems.filter((p) => !p.includes('ERR_CONNECTION_RESET') && !p.includes('Failed to load resource'))).toEqual([]);
  });
});
