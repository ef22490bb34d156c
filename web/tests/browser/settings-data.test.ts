// "Privacy & data" in Chromium against the scripted shell, whose storage commands answer as the
// native ones do: the data folder, usage with its bar, the idle gate, previews, a deletion that
// clears the page's transcription cache and reloads, and a failed one that resumes history work.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { envelope } from './fake-api';
import type { FakeHost } from './fake-host';
import { ARTIFACTS_DIR, Harness } from './harness';
import { callsOf, openSection } from './settings-fixture';

let harness: Harness;
beforeAll(async () => {
  harness = await Harness.start();
  mkdirSync(ARTIFACTS_DIR, { recursive: true });
});
afterEach(async () => harness?.closePages());
afterAll(async () => harness?.close());

const PREVIEW_ID = '5b0c6f1e-3f0a-4d2b-9a51-2f7d0c1e9b11';
const IDS = ['0f9e8d7c-6b5a-4c3d-8e2f-1a0b9c8d7e01', '0f9e8d7c-6b5a-4c3d-8e2f-1a0b9c8d7e02', '0f9e8d7c-6b5a-4c3d-8e2f-1a0b9c8d7e03'];

function scriptStorage(host: FakeHost) {
  const h = host.handlers;
  h.set('data_location', () => ({ value: { root: '/home/ada/.local/share/com.pellwick.dictate' } }));
  h.set('open_data_folder', () => ({ value: null }));
  h.set('storage_status', () => ({ value: { data_bytes: 6 * 2 ** 20, audio_bytes: 4 * 2 ** 20, state_bytes: 12, models_bytes: 3 * 2 ** 30, data_limit_bytes: 2 ** 30 } }));
  h.set('storage_preview', (a) => ({ value: { id: PREVIEW_ID, recordings: 2, jobs: 3, history: a.history, before_ms: a.beforeMs ?? null } }));
  h.set('storage_clear', () => ({ value: { history: true, recording_ids: IDS.slice(0, 2) } }));
  h.set('history_delete', () => ({ value: null }));
  h.set('history_resume', () => ({ value: null }));
}

// Puts records into the page's transcription cache, as the job tracker keeps them.
const seedCache = (page: Page, ids: string[]) =>
  page.evaluate(
    (list) =>
      new Promise<void>((done, fail) => {
        const open = indexedDB.open('vantel-quillo-transcription', 1);
        open.onupgradeneeded = () => open.result.createObjectStore('attempts', { keyPath: 'id' });
        open.onsuccess = () => {
          const tx = open.result.transaction('attempts', 'readwrite');
          for (const id of list) tx.objectStore('attempts').put({ id, marker: true });
          tx.oncomplete = () => {
            open.result.close();
            done();
          };
          tx.onerror = () => fail(new Error('seed failed'));
        };
      }),
    ids,
  );
const cacheIds = (page: Page) =>
  page.evaluate(
    () =>
      new Promise<string[]>((done) => {
        const open = indexedDB.open('vantel-quillo-transcription', 1);
        open.onsuccess = () => {
          const req = open.result.transaction('attempts').objectStore('attempts').getAllKeys();
          req.onsuccess = () => {
            open.result.close();
            done((req.result as string[]).sort());
          };
        };
      }),
  );

// Two saved recordings, one of them sent for transcription: the other kept its audio without a job.
function scriptHistory(host: FakeHost) {
  const recording = (id: string) => ({ id, created_at_ms: Date.now() - 60_000, input_language: 'en', duration_ms: 30_000, byte_length: 1000, mime_type: 'audio/wav', capture_state: 'complete', chunk_count: 1, sample_rate: 16_000, channels: 1 });
  const request = { recording_id: IDS[0], idempotency_key: `k-${IDS[0]}`, options: { selection: { provider: 'local', model: 'small' } } };
  const job = { id: 'job-1', request, created_at_ms: Date.now() - 50_000, updated_at_ms: Date.now() - 40_000, status: { state: 'succeeded', result: { transcript: { raw_text: 'hello' }, cleanup: { state: 'off' } } } };
  // Home, behind the window, reads the job's corrected text and its processing.
  harness.api.routes.set('GET /api/v1/jobs/job-1/processed', () => envelope({ text: 'hello' }));
  harness.api.routes.set('GET /api/v1/jobs/job-1/processing', () => envelope([]));
  host.handlers.set('capture_list', () => ({ value: [recording(IDS[0]!), recording(IDS[1]!)] }));
  host.handlers.set('saved_attempts', () => ({ value: [{ id: IDS[0], request, job, history: [] }] }));
}

describe('Privacy & data', () => {
  it('says where the data goes and counts every saved dictation, as Statistics does', async () => {
    const { page, settings, problems } = await openSection(harness, 'data', { host: (host) => (scriptStorage(host), scriptHistory(host)) });
    await settings.getByRole('heading', { name: 'Where your data goes' }).waitFor();
    await settings.getByText('Recordings, transcripts, history and models. 2 dictations kept. What takes the space is under Storage.').waitFor();
    await settings.getByRole('navigation', { name: 'Settings sections' }).getByRole('button', { name: /^Privacy & data/ }).getByText('2 dictations kept', { exact: true }).waitFor();
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'settings-data-privacy.png') });
    expect(problems).toEqual([]);
  });

  it('shows where the data lives and how much space each part takes', async () => {
    const { page, host, settings, problems } = await openSection(harness, 'account');
    scriptStorage(host);
    await page.getByRole('navigation', { name: 'Settings sections' }).getByRole('button', { name: /^Privacy & data/ }).click();
    await settings.getByText('/home/ada/.local/share/com.pellwick.dictate').waitFor();
    await settings.getByRole('img', { name: 'Recordings 4.0 MB, Transcripts and settings 2.0 MB, Downloaded models 3.0 GB' }).waitFor();
    await settings.getByText('Dictation history uses 6.0 MB of its 1.0 GB limit', { exact: false }).waitFor();
    await settings.getByRole('button', { name: 'Open folder' }).click();
    await expect.poll(() => callsOf(host, 'open_data_folder').length).toBe(1);
    await settings.getByRole('button', { name: 'Measure again' }).click();
    await expect.poll(() => callsOf(host, 'storage_status').length).toBe(2);
    expect(problems).toEqual([]);
  });

  it('sends nothing while the session is not idle', async () => {
    const { page, host, settings } = await openSection(harness, 'data');
    scriptStorage(host);
    // The session owner answers for its own session; here it reports a recording in progress.
    await page.evaluate(() => {
      (window as unknown as Record<string, unknown>).quilloCanDeleteHistory = () => false;
    });
    await settings.getByRole('button', { name: 'Review what will be deleted…' }).click();
    await settings.getByText('Finish recording and transcription before freeing space.').waitFor();
    expect(callsOf(host, 'storage_preview')).toEqual([]);
  });

  it('deletes what the preview listed, clears those ids from the cache and reloads', async () => {
    const { page, host, settings } = await openSection(harness, 'data');
    scriptStorage(host);
    await seedCache(page, IDS);
    await settings.getByRole('group', { name: 'What to delete' }).getByRole('button', { name: 'Audio and transcripts' }).click();
    await settings.getByRole('button', { name: 'Review what will be deleted…' }).click();
    await settings.getByText(/^Delete 2 dictations and 3 transcription attempts from before .+\?$/).waitFor();
    const preview = callsOf(host, 'storage_preview')[0]?.args as { beforeMs: number; history: boolean };
    const midnight = await page.evaluate(() => {
      const n = new Date();
      return new Date(n.getFullYear(), n.getMonth(), n.getDate()).getTime();
    });
    expect(preview).toEqual({ beforeMs: midnight, history: true });
    await page.evaluate(() => {
      (window as unknown as { beforeReload: boolean }).beforeReload = true;
    });
    const reloaded = page.waitForEvent('load');
    await settings.getByRole('button', { name: 'Delete permanently' }).click();
    await reloaded;
    expect(callsOf(host, 'storage_clear').map((c) => c.args)).toEqual([{ previewId: PREVIEW_ID }]);
    expect(await page.evaluate(() => (window as unknown as { beforeReload?: boolean }).beforeReload)).toBeUndefined();
    expect(await cacheIds(page)).toEqual([IDS[2]]);
  });

  it('asks the everything question, empties the cache after deleting every dictation, and resumes on failure', async () => {
    const { page, host, settings } = await openSection(harness, 'data');
    scriptStorage(host);
    await seedCache(page, IDS);
    host.handlers.set('history_delete', () => ({ refuse: 'History is busy; try again after transcription finishes.' }));
    await settings.getByRole('group', { name: 'What to delete' }).getByRole('button', { name: 'Audio and transcripts' }).click();
    await settings.getByRole('group', { name: 'From' }).getByRole('button', { name: 'Every dictation' }).click();
    await settings.getByRole('button', { name: 'Review what will be deleted…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Delete every recording and transcript?' });
    await dialog.getByRole('button', { name: 'Delete permanently' }).click();
    await dialog.getByText('History is busy; try again after transcription finishes.').waitFor();
    await expect.poll(() => callsOf(host, 'history_resume').length).toBe(1);
    expect(callsOf(host, 'storage_preview')).toEqual([]);
    expect(await cacheIds(page)).toEqual(IDS);

    host.handlers.set('history_delete', () => ({ value: null }));
    const reloaded = page.waitForEvent('load');
    await dialog.getByRole('button', { name: 'Delete permanently' }).click();
    await reloaded;
    expect(await cacheIds(page)).toEqual([]);
  });
});
