// The reprocessing panel on Home in Chromium, by role and visible text, against the scripted shell
// and a scripted stand-in of the batch routes: the selection limit, the plan request with its
// audio sent first, the paid-work acknowledgement per batch, what each batch state offers, and the
// polling that runs only while the panel is open.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import type { BrowserContext } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it, onTestFinished } from 'vitest';
import type { NativeRecording } from '../../src/capture/status';
import { apiError, envelope, type ApiRequest } from './fake-api';
import type { FakeHost } from './fake-host';
import { ARTIFACTS_DIR, Harness, looked, routeNativeAudio, wavFixture } from './harness';

let harness: Harness;
beforeAll(async () => {
  harness = await Harness.start();
  mkdirSync(ARTIFACTS_DIR, { recursive: true });
});
afterAll(async () => harness?.close());
// A panel left open polls on; each test's page is closed so the next one counts only its own.
const contexts: BrowserContext[] = [];
afterEach(async () => {
  for (const c of contexts.splice(0)) await c.close();
});

const NOW = Date.now();
const AUDIO_BYTES = 4_044;
const id = (n: number) => `aaaaaaaa-0000-4000-8000-${String(n).padStart(12, '0')}`;
const jobId = (n: number) => `bbbbbbbb-0000-4000-8000-${String(n).padStart(12, '0')}`;

function recording(n: number): NativeRecording {
  return { id: id(n), created_at_ms: NOW - n * 60_000, input_language: 'en', duration_ms: 1500, byte_length: AUDIO_BYTES, mime_type: 'audio/wav', capture_state: 'complete', chunk_count: 1, sample_rate: 16_000, channels: 1 };
}

function savedJob(n: number) {
  const request = { recording_id: id(n), idempotency_key: jobId(n), options: { selection: { provider: 'openai', model: 'gpt-transcribe' } } };
  return {
    id: id(n),
    request,
    job: { id: jobId(n), request, created_at_ms: NOW - n * 60_000 + 1000, updated_at_ms: NOW - n * 60_000 + 2000, status: { state: 'succeeded', result: { transcript: { raw_text: `text ${n}` }, cleanup: { state: 'off' } } } },
    history: [],
  };
}

function scriptShell(host: FakeHost, recordings: NativeRecording[], attempts: unknown[]) {
  const status = { active: false, id: null, elapsed: 0, saved_bytes: 0, error: null, rms: 0, peak: 0, level_sequence: 0, drain_confirmed: false, listening: false };
  const h = host.handlers;
  h.set('saved_attempts', () => ({ value: attempts }));
  h.set('capture_list', () => ({ value: recordings }));
  h.set('capture_get', (a) => ({ value: recordings.find((r) => r.id === a.id) ?? null }));
  h.set('capture_status', () => ({ value: status }));
  h.set('session_event', () => ({ value: null }));
  h.set('session_waiting', () => ({ value: null }));
}

type Stored = Record<string, unknown> & { id: string; state: string; paid_work: boolean; items: Record<string, unknown>[] };

const ACK_REFUSED = 'Acknowledge possible cloud charges before starting this batch.';

// The batch routes as a stateful stand-in: plans are stored `planned` with every item queued and
// paid work, starts refuse unacknowledged paid work, cancel and delete act on the stored batch.
function scriptBatches(initial: Stored[] = []) {
  const batches: Stored[] = [...initial];
  const api = harness.api;
  const body = (r: ApiRequest) => (JSON.parse(r.body) as { data: Record<string, unknown> }).data;
  api.routes.set('GET /api/v1/batches', () => envelope(batches));
  api.routes.set('POST /api/v1/batches', (r) => {
    const request = body(r) as { id: string; sources: { recording_id: string }[] };
    const batch = stored(`cccccccc-0000-4000-8000-${String(batches.length + 1).padStart(12, '0')}`, 'planned', request, request.sources.map((s) => item(s, 'queued')));
    batches.push(batch);
    return envelope(batch);
  });
  const find = (r: ApiRequest) => batches.find((b) => r.path.includes(b.id));
  for (const b of [...batches, ...Array.from({ length: 4 }, (_, i) => ({ id: `cccccccc-0000-4000-8000-${String(i + 1).padStart(12, '0')}` }))]) {
    api.routes.set(`POST /api/v1/batches/${b.id}/start`, (r) => {
      const batch = find(r)!;
      if (batch.paid_work && body(r).acknowledge_paid !== true) return apiError('invalid_request', ACK_REFUSED, 409);
      batch.state = 'running';
      return envelope(batch);
    });
    api.routes.set(`POST /api/v1/batches/${b.id}/cancel`, (r) => {
      find(r)!.state = 'canceled';
      return envelope(find(r));
    });
    api.routes.set(`DELETE /api/v1/batches/${b.id}`, (r) => {
      batches.splice(batches.indexOf(find(r)!), 1);
      return envelope({ deleted: true });
    });
  }
  return batches;
}

function stored(batchId: string, state: string, request: Record<string, unknown>, items: Record<string, unknown>[], paid = true): Stored {
  return {
    id: batchId,
    created_at_ms: NOW,
    state,
    request: { operation: 'transcribe', options: { input_language: 'en', output_language: { mode: 'preserve' } }, profile: null, ...request },
    execution_identity: {},
    items,
    likely_paid_items: paid ? items.length : 0,
    paid_work: paid,
    provider_model: 'openai/gpt-transcribe',
  };
}

function item(source: { recording_id: string }, state: string, extra: Record<string, unknown> = {}) {
  return { source: { job_id: null, version_id: null, ...source }, state, unavailable: null, input_hash: '', fingerprint: '', input_raw: null, previous_text: null, reuse_available: false, version: null, error: null, ...extra };
}

async function openHome(count: number, theme?: string) {
  const recordings = Array.from({ length: count }, (_, i) => recording(i + 1));
  const attempts = recordings.slice(0, 2).map((_, i) => savedJob(i + 1));
  for (let n = 1; n <= 2; n++) harness.api.routes.set(`GET /api/v1/jobs/${jobId(n)}/processed`, () => envelope({ text: `text ${n}` }));
  const opened = await harness.open('/', theme !== undefined ? { theme, viewport: { width: 1000, height: 900 } } : {});
  contexts.push(opened.context);
  const reads = await routeNativeAudio(opened.page, new Map(recordings.map((r) => [r.id, wavFixture(AUDIO_BYTES)])));
  await opened.host.nextCall('saved_attempts');
  scriptShell(opened.host, recordings, attempts);
  await opened.page.getByRole('button', { name: 'Retry now' }).click({ timeout: 5000 }).catch(() => {});
  await opened.page.getByRole('navigation', { name: 'Sections', exact: true }).waitFor();
  const toggle = opened.page.getByRole('button', { name: 'Reprocess saved recordings' });
  return { ...opened, recordings, reads, toggle };
}

const batchReads = () => harness.api.requests.filter((r) => r.method === 'GET' && r.path === '/api/v1/batches').length;
const card = (page: Page, batchId: string) => page.getByRole('region', { name: `Batch ${batchId}` });

describe('Reprocessing panel', () => {
  it('holds at most 32 recordings, and unticking one frees the rest', async () => {
    scriptBatches();
    const { page, toggle, problems } = await openHome(33);
    expect(await toggle.getAttribute('aria-expanded')).toBe('false');
    await toggle.click();
    expect(await toggle.getAttribute('aria-expanded')).toBe('true');
    await page.getByText('Select up to 32 items and review a plan.', { exact: false }).waitFor();
    const boxes = page.getByRole('group', { name: 'Batch selection' }).getByRole('checkbox');
    await expect.poll(() => boxes.count()).toBe(33);
    for (let n = 1; n <= 32; n++) await page.getByRole('checkbox', { name: `Select recording ${id(n)}` }).check();
    const last = page.getByRole('checkbox', { name: `Select recording ${id(33)}` });
    expect(await last.isDisabled()).toBe(true);
    await expect(page.getByRole('button', { name: 'Review batch plan (32)' }).isEnabled()).resolves.toBe(true);
    await page.getByRole('checkbox', { name: `Select recording ${id(5)}` }).uncheck();
    expect(await last.isDisabled()).toBe(false);
    await last.check();
    await page.getByRole('button', { name: 'Review batch plan (32)' }).waitFor();
    expect(problems).toEqual([]);
  });

  it('reads each recording\'s audio before planning a transcription, and plans in selection order', async () => {
    scriptBatches();
    const { page, toggle, reads, problems } = await openHome(3);
    const mark = harness.api.requests.length;
    // The store does not hold the audio and has no resumable upload: the whole file goes in one
    // multipart request, and the plan follows.
    const posted: ApiRequest[] = [];
    harness.api.routes.set('POST /api/v1/recordings', (r) => {
      posted.push(r);
      return envelope({ saved: true });
    });
    await toggle.click();
    await page.getByRole('checkbox', { name: `Select recording ${id(3)}` }).check();
    await page.getByRole('checkbox', { name: `Select recording ${id(1)}` }).check();
    await expect(page.getByText(' · Saved text · Saved audio; availability verified in plan', { exact: false }).count()).resolves.toBe(2);
    await page.getByText(' · No successful text · Saved audio; availability verified in plan', { exact: false }).waitFor();
    await page.getByRole('button', { name: 'Review batch plan (2)' }).click();
    const batch = card(page, 'cccccccc-0000-4000-8000-000000000001');
    await batch.getByRole('heading', { name: 'Saved-audio transcription · planned' }).waitFor();

    const plan = harness.api.requests.slice(mark).find((r) => r.method === 'POST' && r.path === '/api/v1/batches')!;
    const data = (JSON.parse(plan.body) as { api_version: string; data: Record<string, unknown> }).data;
    expect(data.sources).toEqual([
      { recording_id: id(3), job_id: null, version_id: null },
      { recording_id: id(1), job_id: jobId(1), version_id: null },
    ]);
    expect(data).toMatchObject({ operation: 'transcribe', profile: null, options: { selection: { provider: 'openai', model: 'gpt-transcribe' }, input_language: 'en' } });
    expect(data.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(posted.map((r) => r.body.match(/"id":"([^"]+)"/)?.[1])).toEqual([id(3), id(1)]);
    expect(posted[0]!.headers['content-type']).toMatch(/^multipart\/form-data; boundary=/);
    expect(reads.get(id(3))).toBeGreaterThanOrEqual(1);
    await batch.getByText('openai/gpt-transcribe · 2 selected · 0 completed').waitFor();
    expect(await batch.getByRole('listitem').allTextContents()).toEqual([expect.stringMatching(/ · queued$/), expect.stringMatching(/ · queued$/)]);
    // The store's record and the resumable upload answered 404 for each recording, and nothing else failed.
    expect(problems).toEqual(Array(4).fill('console: Failed to load resource: the server responded with a status of 404 (Not Found)'));
  });

  it('starts a batch with paid work only once its own box is ticked', async () => {
    const first = stored('dddddddd-0000-4000-8000-000000000001', 'planned', {}, [item({ recording_id: id(1) }, 'queued')]);
    const second = stored('dddddddd-0000-4000-8000-000000000002', 'paused', {}, [item({ recording_id: id(2) }, 'interrupted')]);
    scriptBatches([first, second]);
    const { page, toggle } = await openHome(2);
    await toggle.click();
    const one = card(page, first.id);
    const two = card(page, second.id);
    const start = one.getByRole('button', { name: 'Start reviewed batch' });
    const resume = two.getByRole('button', { name: 'Resume batch explicitly' });
    await start.waitFor();
    await one.getByText('1 likely paid items; up to 1 selected items may call cloud models.', { exact: false }).waitFor();
    expect([await start.isDisabled(), await resume.isDisabled()]).toEqual([true, true]);

    await two.getByRole('checkbox', { name: 'I understand this batch may incur cloud charges' }).check();
    expect([await start.isDisabled(), await resume.isDisabled()]).toEqual([true, false]);
    await resume.click();
    await two.getByRole('heading', { name: 'Saved-audio transcription · running' }).waitFor();
    const sent = harness.api.requests.find((r) => r.path === `/api/v1/batches/${second.id}/start`)!;
    expect(JSON.parse(sent.body)).toEqual({ api_version: '1', data: { acknowledge_paid: true } });
    // A running batch offers only Cancel.
    expect(await two.getByRole('button').allTextContents()).toEqual(['Cancel batch']);
    expect(await start.isDisabled()).toBe(true);
  });

  it('shows the server\'s sentence when it refuses, and offers only deletion once a batch is over', async () => {
    const version = { id: 'eeeeeeee-0000-4000-8000-000000000001', source: { recording_id: id(1), job_id: jobId(1), version_id: null }, input_hash: '', fingerprint: '', raw_text: 'raw words', text: 'שלום עולם', transcript: null, reused_from: 'ffffffff-0000-4000-8000-000000000001', created_at_ms: NOW };
    const done = stored('dddddddd-0000-4000-8000-000000000003', 'complete', {}, [item({ recording_id: id(1), job_id: jobId(1) } as { recording_id: string }, 'succeeded', { version, previous_text: 'old words' })], false);
    const over = stored('dddddddd-0000-4000-8000-000000000004', 'canceled', {}, [item({ recording_id: id(2) }, 'canceled'), item({ recording_id: id(9) }, 'unavailable', { unavailable: 'Saved audio is not available for this recording.' })], false);
    const planned = stored('dddddddd-0000-4000-8000-000000000005', 'planned', {}, [item({ recording_id: id(1) }, 'queued')]);
    scriptBatches([done, over, planned]);
    const { page, toggle } = await openHome(2);
    await toggle.click();
    for (const b of [done, over]) {
      await card(page, b.id).getByRole('button').first().waitFor();
      expect(await card(page, b.id).getByRole('button').allTextContents()).toEqual(['Delete batch versions']);
    }
    const c = card(page, over.id);
    await c.getByRole('listitem').getByText(/ · canceled$/).waitFor();
    await c.getByText(`${id(9)} · unavailable`).waitFor();
    await c.getByText('Saved audio is not available for this recording.').waitFor();

    const d = card(page, done.id);
    await d.getByText('Compare version eeeeeeee-0000-4000-8000-000000000001 · reused successful stage').click();
    await d.getByText(`Source recording: ${id(1)} · source raw version: ${jobId(1)}`).waitFor();
    await d.getByText('old words').waitFor();
    await expect(d.getByText('שלום עולם').getAttribute('dir')).resolves.toBe('auto');
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'reprocess-panel.png'), fullPage: true });

    await d.getByRole('button', { name: 'Delete batch versions' }).click();
    await d.waitFor({ state: 'detached' });
    expect(harness.api.requests.some((r) => r.method === 'DELETE' && r.path === `/api/v1/batches/${done.id}`)).toBe(true);

    // A start the server refuses leaves the panel as it was, with the server's sentence.
    const p = card(page, planned.id);
    await p.getByRole('checkbox', { name: 'I understand this batch may incur cloud charges' }).check();
    harness.api.routes.set(`POST /api/v1/batches/${planned.id}/start`, () => apiError('invalid_request', 'Another batch is running.', 409));
    await p.getByRole('button', { name: 'Start reviewed batch' }).click();
    await page.getByRole('alert').getByText('Another batch is running.').waitFor();
    await p.getByRole('heading', { name: 'Saved-audio transcription · planned' }).waitFor();
  });

  it('polls the list once a second only while open', async () => {
    scriptBatches();
    const { page, toggle } = await openHome(1);
    await page.clock.install();
    const before = batchReads();
    await toggle.click();
    await expect.poll(batchReads).toBe(before + 1);
    await page.clock.runFor(1000);
    await expect.poll(batchReads).toBe(before + 2);
    await page.clock.runFor(1000);
    await expect.poll(batchReads).toBe(before + 3);
    await toggle.click();
    await page.clock.runFor(10_000);
    // A request sent after the fake seconds passed arrives after any poll they started.
    await page.getByRole('button', { name: 'Reprocess saved recordings', expanded: false }).waitFor();
    await page.evaluate(() => fetch('/api/v1/health').then((r) => r.text()));
    expect(batchReads()).toBe(before + 3);
  });
});

looked('Reprocessing panel, looked at', () => {
  it.each([
    ['paper', 'en'],
    ['dark', 'en'],
    ['paper', 'he'],
  ])('shows batches in every state in the %s theme, interface %s', async (theme, language) => {
    const v = (n: number) => ({ id: `eeeeeeee-0000-4000-8000-00000000000${n}`, source: { recording_id: id(1), job_id: jobId(1), version_id: null }, input_hash: '', fingerprint: '', raw_text: 'raw words', text: n === 1 ? 'Send it now.' : 'שלום עולם', transcript: null, reused_from: null, created_at_ms: NOW });
    const cleanup = { operation: 'cleanup', options: { input_language: 'he', output_language: { mode: 'translate', language: 'en' } }, profile: { id: 'polish', fallback_model: { provider: 'openrouter', model: 'mistral-small' } } };
    scriptBatches([
      stored('dddddddd-0000-4000-8000-000000000011', 'running', {}, [item({ recording_id: id(1) }, 'succeeded', { version: v(1), previous_text: 'send it now' }), item({ recording_id: id(2) }, 'running'), item({ recording_id: id(3) }, 'queued')]),
      stored('dddddddd-0000-4000-8000-000000000012', 'planned', cleanup, [item({ recording_id: id(1) }, 'queued', { reuse_available: true }), item({ recording_id: id(2) }, 'unavailable', { unavailable: 'No successful raw text to clean up.' })]),
      stored('dddddddd-0000-4000-8000-000000000013', 'paused', {}, [item({ recording_id: id(2) }, 'interrupted'), item({ recording_id: id(3) }, 'failed', { error: 'The provider refused the request.' })]),
      stored('dddddddd-0000-4000-8000-000000000014', 'complete', cleanup, [item({ recording_id: id(1) }, 'succeeded', { version: v(2) })], false),
      stored('dddddddd-0000-4000-8000-000000000015', 'canceled', {}, [item({ recording_id: id(3) }, 'canceled')], false),
    ]);
    const restore = harness.api.interfaceLanguage(language);
    onTestFinished(restore);
    const { page, toggle, problems } = await openHome(3, theme);
    if (language === 'he') await page.waitForFunction(() => document.documentElement.dir === 'rtl');
    await toggle.click();
    await page.getByRole('checkbox', { name: `Select recording ${id(1)}` }).check();
    await page.getByRole('checkbox', { name: `Select recording ${id(2)}` }).check();
    await page.getByRole('combobox', { name: 'Reprocessing operation' }).selectOption('cleanup');
    await page.getByRole('combobox', { name: `Raw version for recording ${id(1)}` }).waitFor();
    await card(page, 'dddddddd-0000-4000-8000-000000000011').getByText('Compare version', { exact: false }).click();
    // Let the panel grow to its content so the picture holds every card.
    await page.addStyleTag({ content: '.reprocess-body { max-height: none !important; } .home { height: auto !important; }' });
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: join(ARTIFACTS_DIR, `reprocess-batches-${theme}-${language}.png`), fullPage: true });
    expect(problems).toEqual([]);
  });
});
