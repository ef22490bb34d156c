// The reprocessing panel against the real batch and recording routes, through the page adaptor:
// saved audio sent in 1 MiB chunks with a cut third chunk and its resume, the stored audio checked
// against the file's digest, no second upload of audio the store holds, and a paid batch started,
// polled to its end with the OpenAI stand-in, and deleted; then the Statistics tab's export of the
// stage timings that this work measured. The native shell stays the scripted fake;
// the saved audio comes from WAV fixtures, and the pages from this checkout's build.
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import type { Page, Request } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { NativeRecording } from '../../src/capture/status';
import type { FakeHost } from './fake-host';
import { Harness, routeBuiltPages, routeNativeAudio, wavFixture } from './harness';
import { call } from './service-calls';

const MiB = 1_048_576;
const NOW = Date.now();
const BIG = 'aaaaaaaa-0000-4000-8000-000000000001';
const SMALL = ['aaaaaaaa-0000-4000-8000-000000000002', 'aaaaaaaa-0000-4000-8000-000000000003', 'aaaaaaaa-0000-4000-8000-000000000004'];

function recording(id: string, bytes: number, ageMinutes: number): NativeRecording {
  return {
    id,
    created_at_ms: NOW - ageMinutes * 60_000,
    input_language: 'en',
    duration_ms: Math.round(((bytes - 44) / 32_000) * 1000),
    byte_length: bytes,
    mime_type: 'audio/wav',
    capture_state: 'complete',
    chunk_count: 1,
    sample_rate: 16_000,
    channels: 1,
  };
}

const RECORDINGS = [recording(BIG, 3 * MiB, 1), ...SMALL.map((id, i) => recording(id, 64_044, 2 + i))];
const AUDIO = new Map(RECORDINGS.map((r) => [r.id, wavFixture(r.byte_length)]));
const sha256 = (bytes: Buffer) => createHash('sha256').update(bytes).digest('hex');

function scriptShell(host: FakeHost) {
  const status = { active: false, id: null, elapsed: 0, saved_bytes: 0, error: null, rms: 0, peak: 0, level_sequence: 0, drain_confirmed: false, listening: false };
  const h = host.handlers;
  h.set('saved_attempts', () => ({ value: [] }));
  h.set('capture_list', () => ({ value: RECORDINGS }));
  h.set('capture_get', (a) => ({ value: RECORDINGS.find((r) => r.id === a.id) ?? null }));
  h.set('capture_status', () => ({ value: status }));
  h.set('session_event', () => ({ value: null }));
  h.set('session_waiting', () => ({ value: null }));
}

// Keeps every text the panel's progress line shows, from the document's first node on.
function recordProgress(): void {
  const seen: string[] = [];
  (window as unknown as { progress: string[] }).progress = seen;
  new MutationObserver(() => {
    const text = document.querySelector('.reprocess-progress')?.textContent;
    if (text && seen[seen.length - 1] !== text) seen.push(text);
  }).observe(document, { subtree: true, childList: true, characterData: true });
}

const progress = (page: Page) => page.evaluate(() => (window as unknown as { progress: string[] }).progress.splice(0));

let harness: Harness;
let page: Page;
// Every upload request the page sent, in order.
const uploads: { method: string; path: string; offset: string | null }[] = [];

beforeAll(async () => {
  harness = await Harness.start({ backend: 'adaptor' });
  const opened = await harness.open('/', { beforeLoad: recordProgress });
  page = opened.page;
  await routeBuiltPages(page);
  await routeNativeAudio(page, AUDIO);
  page.on('request', (r: Request) => {
    const path = new URL(r.url()).pathname;
    if (path.startsWith('/api/v1/recordings')) uploads.push({ method: r.method(), path, offset: r.headers()['upload-offset'] ?? null });
  });
  // The OpenAI stand-in's model, chosen before the page reads its settings again.
  const read = await call(page, 'GET', '/api/v1/settings');
  const settings = read.body.data as { transcription: Record<string, unknown> };
  const saved = await call(page, 'PUT', '/api/v1/settings', { ...settings, transcription: { ...settings.transcription, selection: { provider: 'openai', model: 'gpt-4o-transcribe' } } });
  expect(saved.status, JSON.stringify(saved.body)).toBe(200);
  scriptShell(opened.host);
  await page.reload();
  await page.getByRole('navigation', { name: 'Sections', exact: true }).waitFor();
  await page.getByRole('button', { name: 'Reprocess saved recordings' }).click();
});
afterAll(async () => harness?.close());

const cardNames = () => page.locator('section.reprocess-card').evaluateAll((cs) => cs.map((c) => c.getAttribute('aria-label') ?? ''));
// Plans the ticked recordings; the card of the new batch.
const plan = async (n: number) => {
  const before = new Set(await cardNames());
  await page.getByRole('button', { name: `Review batch plan (${n})` }).click();
  let added: string[] = [];
  await expect.poll(async () => (added = (await cardNames()).filter((c) => !before.has(c))).length).toBe(1);
  return page.getByRole('region', { name: added[0]!, exact: true });
};
const tick = (id: string) => page.getByRole('checkbox', { name: `Select recording ${id}` });

describe('reprocessing through the real routes', () => {
  it('resumes a cut upload from the confirmed 2 MiB, and the store holds the file whole', async () => {
    // The third chunk of the first attempt never reaches the service.
    let cut = false;
    await page.route('**/api/v1/recordings/*/upload', (route) => {
      if (!cut && route.request().method() === 'PATCH' && route.request().headers()['upload-offset'] === String(2 * MiB)) {
        cut = true;
        return route.abort('connectionreset');
      }
      return route.continue();
    });
    await tick(BIG).check();
    const first = await plan(1);
    await first.getByRole('listitem').getByText(/ · unavailable$/).waitFor();
    const firstProgress = await progress(page);
    expect(firstProgress).toContain(`Uploading saved audio · ${(2 * MiB).toLocaleString('en-US')} / ${(3 * MiB).toLocaleString('en-US')} bytes confirmed`);
    expect(firstProgress.some((t) => t.startsWith('Resuming'))).toBe(false);
    expect(cut).toBe(true);

    const second = await plan(1);
    await second.getByRole('listitem').getByText(/ · queued$/).waitFor();
    const secondProgress = await progress(page);
    expect(secondProgress).toEqual([
      'Checking saved audio…',
      `Resuming saved audio · ${(2 * MiB).toLocaleString('en-US')} / ${(3 * MiB).toLocaleString('en-US')} bytes confirmed`,
      'Verifying uploaded audio…',
      'Audio saved on server. Submitting transcription…',
    ]);
    const patches = uploads.filter((u) => u.method === 'PATCH').map((u) => u.offset);
    expect(patches).toEqual(['0', String(MiB), String(2 * MiB), String(2 * MiB)]);

    const stored = await page.evaluate(async (id) => {
      const bytes = await (await fetch(`/api/v1/recordings/${id}/audio`)).arrayBuffer();
      const digest = await crypto.subtle.digest('SHA-256', bytes);
      return { size: bytes.byteLength, sha256: [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('') };
    }, BIG);
    expect(stored).toEqual({ size: 3 * MiB, sha256: sha256(AUDIO.get(BIG)!) });
  });

  it('sends no audio again for a recording the store holds', async () => {
    const mark = uploads.length;
    await plan(1);
    const sent = uploads.slice(mark);
    expect(sent.some((u) => u.method === 'PATCH' || (u.method === 'POST' && u.path === '/api/v1/recordings'))).toBe(false);
    expect(await progress(page)).toEqual(['Checking saved audio…', 'Audio saved on server. Submitting transcription…']);
  });

  it('plans three recordings, starts them once the charges are acknowledged, polls to the end and deletes the versions', async () => {
    await tick(BIG).uncheck();
    for (const id of SMALL) await tick(id).check();
    const batch = await plan(3);
    const start = batch.getByRole('button', { name: 'Start reviewed batch' });
    expect(await start.isDisabled()).toBe(true);
    await batch.getByRole('checkbox', { name: 'I understand this batch may incur cloud charges' }).check();
    await start.click();
    await batch.getByRole('heading', { name: 'Saved-audio transcription · complete' }).waitFor();
    const items = await batch.getByRole('listitem').evaluateAll((lis) => lis.map((li) => li.firstElementChild?.textContent ?? ''));
    expect(items).toHaveLength(3);
    for (const line of items) expect(line).toMatch(/ · succeeded$/);
    await batch.getByText(/ · 3 selected · 3 completed$/).waitFor();
    await batch.getByText(/^Compare version /).first().click();
    await batch.getByText('The stand-in heard this.').first().waitFor();

    const batchId = (await batch.getAttribute('aria-label'))!.replace('Batch ', '');
    await batch.getByRole('button', { name: 'Delete batch versions' }).click();
    await page.getByRole('region', { name: `Batch ${batchId}` }).waitFor({ state: 'detached' });
    const list = await call(page, 'GET', '/api/v1/batches');
    expect((list.body.data as unknown as { id: string }[]).map((b) => b.id)).not.toContain(batchId);
  });

  it('plans a cleanup with the mode catalogue\'s profile sent back as the route reads it', async () => {
    await page.getByRole('combobox', { name: 'Reprocessing operation' }).selectOption('cleanup');
    const mode = page.getByRole('combobox', { name: 'Batch cleanup mode' });
    await expect.poll(() => mode.locator('option').count()).toBeGreaterThan(0);
    for (const id of SMALL.slice(1)) await tick(id).uncheck();
    await page.getByRole('combobox', { name: `Raw version for recording ${SMALL[0]}` }).waitFor();
    const batch = await plan(1);
    await batch.getByRole('heading', { name: 'Saved-text cleanup · planned' }).waitFor();
    // Nothing on the page holds raw text for this recording: the plan says so for its item.
    await batch.getByRole('listitem').getByText(/ · unavailable$/).waitFor();
    expect(await page.getByRole('alert').count()).toBe(0);
    await page.getByRole('combobox', { name: 'Reprocessing operation' }).selectOption('transcribe');
  });
});

describe('the stage timings export through the real route', () => {
  it('downloads the route\'s data unchanged as dictation-stage-timings.json', async () => {
    await page.getByRole('button', { name: 'Statistics' }).click();
    await page.getByRole('heading', { name: 'Statistics', level: 1 }).waitFor();
    const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Export stage timings' }).click()]);
    expect(download.suggestedFilename()).toBe('dictation-stage-timings.json');
    const route = await call(page, 'GET', '/api/v1/statistics/latency');
    expect(route.status).toBe(200);
    expect(JSON.parse(readFileSync(await download.path(), 'utf8'))).toEqual(route.body.data);
  });
});
