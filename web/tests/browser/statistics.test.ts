// The Statistics tab in Chromium, by role and visible text, against the harness's scripted shell
// and /api/v1 routes: figures from saved recordings, the period in the address across a tab switch
// and a reload, the timing dialog's way back to Home, the failed-dictations link, keyboard use, the
// stage-timings export, and the languages card right to left. Screenshots go to the artifacts folder.
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { envelope } from './fake-api';
import type { FakeHost } from './fake-host';
import { ARTIFACTS_DIR, Harness } from './harness';

vi.setConfig({ testTimeout: 60_000 });

let harness: Harness;
beforeAll(async () => {
  harness = await Harness.start();
  mkdirSync(ARTIFACTS_DIR, { recursive: true });
});
afterAll(async () => harness?.close());

const IDLE = { active: false, id: null, elapsed: 0, saved_bytes: 0, error: null, rms: 0, peak: 0, level_sequence: 0, drain_confirmed: false, listening: false };
// Minutes apart, so the fixture lies on one local day whenever the test runs.
const HOUR = 60_000;

function recording(id: string, createdAt: number, language: string, duration = 30_000) {
  return { id, created_at_ms: createdAt, input_language: language, duration_ms: duration, byte_length: 1000, mime_type: 'audio/wav', capture_state: 'complete', chunk_count: 1, sample_rate: 16_000, channels: 1 };
}

function attempt(id: string, createdAt: number, state: 'succeeded' | 'failed', text = '') {
  const request = { recording_id: id, idempotency_key: `k-${id}`, options: { selection: { provider: 'local', model: 'small' } } };
  const status = state === 'succeeded' ? { state, result: { transcript: { raw_text: text }, cleanup: { state: 'off' } } } : { state, error: { code: 'provider_error' } };
  return { id, request, job: { id: `job-${id}`, request, created_at_ms: createdAt + 1000, updated_at_ms: createdAt + 2500, status }, history: [] };
}

// Recordings of the last hours: English, Hebrew and mixed words, and one that failed.
function scriptShell(host: FakeHost, now: number, extra: number) {
  const recordings = [
    recording('00000000-0000-4000-8000-000000000001', now - HOUR, 'en'),
    recording('00000000-0000-4000-8000-000000000002', now - 2 * HOUR, 'he'),
    recording('00000000-0000-4000-8000-000000000003', now - 3 * HOUR, 'mixed'),
    recording('00000000-0000-4000-8000-000000000004', now - 4 * HOUR, 'en'),
    ...Array.from({ length: extra }, (_, i) => recording(`00000000-0000-4000-8000-1000000000${String(i).padStart(2, '0')}`, now - (5 + i) * HOUR, 'en')),
  ];
  const attempts = [
    attempt(recordings[0]!.id, recordings[0]!.created_at_ms, 'succeeded', 'one two three four five six'),
    attempt(recordings[1]!.id, recordings[1]!.created_at_ms, 'succeeded', 'שלום עולם גדול'),
    attempt(recordings[2]!.id, recordings[2]!.created_at_ms, 'succeeded', 'hello עולם שלום'),
    attempt(recordings[3]!.id, recordings[3]!.created_at_ms, 'failed'),
  ];
  const h = host.handlers;
  h.set('saved_attempts', () => ({ value: attempts }));
  h.set('capture_list', () => ({ value: recordings }));
  h.set('capture_status', () => ({ value: IDLE }));
  h.set('session_event', () => ({ value: null }));
  h.set('session_waiting', () => ({ value: null }));
  return recordings;
}

async function openStatistics(path = '/?tab=statistics', extra = 0) {
  const opened = await harness.open(path);
  await opened.host.nextCall('saved_attempts');
  const recordings = scriptShell(opened.host, Date.now(), extra);
  // The Super attempts of each succeeded job: none yet. Home, shown on a tab switch, reads each job's
  // dictionary-corrected text.
  for (const r of recordings) {
    harness.api.routes.set(`GET /api/v1/jobs/job-${r.id}/processing`, () => envelope([]));
    harness.api.routes.set(`GET /api/v1/jobs/job-${r.id}/processed`, () => envelope({ text: 'words' }));
  }
  await opened.page.getByRole('button', { name: 'Retry now' }).click();
  await opened.page.getByRole('heading', { name: 'Statistics', level: 1 }).waitFor();
  await opened.page.getByRole('group', { name: 'Words dictated' }).getByText('12', { exact: true }).waitFor();
  return { ...opened, recordings };
}

const search = (page: Page) => new URLSearchParams(new URL(page.url()).search);

describe('Statistics tab', () => {
  it('shows the period\'s figures, keeps the period across a tab switch and a reload', async () => {
    const { page, problems } = await openStatistics();
    await page.getByText('The last 7 days · from 4 dictations kept on this computer').waitFor();
    await page.getByRole('region', { name: 'Streak' }).getByText('1 day in a row').waitFor();
    await page.getByRole('region', { name: 'Reliability' }).getByText('75%').waitFor();
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'statistics-tab.png'), fullPage: true });

    await page.getByRole('group', { name: 'Time period' }).getByRole('button', { name: '30 days' }).click();
    expect(search(page).get('period')).toBe('30');
    await page.getByRole('button', { name: 'Home' }).click();
    await page.waitForFunction(() => !location.search.includes('tab='));
    expect(search(page).get('period')).toBe('30');
    await page.getByRole('button', { name: 'Statistics' }).click();
    expect(await page.getByRole('button', { name: '30 days' }).getAttribute('aria-pressed')).toBe('true');

    await page.reload();
    await page.getByRole('heading', { name: 'Statistics', level: 1 }).waitFor();
    expect(await page.getByRole('button', { name: '30 days' }).getAttribute('aria-pressed')).toBe('true');
    await page.getByText('The last 30 days · from', { exact: false }).first().waitFor();
    expect(problems).toEqual([]);
  });

  it('opens the dictation from the timing dialog on Home, and failed dictations with the attention filter', async () => {
    const { page, recordings } = await openStatistics();
    await page.getByText('All measurements · sessions, tokens and daily model use').click();
    await page.getByRole('button', { name: /^Details / }).first().click();
    const dialog = page.getByRole('dialog', { name: 'Session timings' });
    await dialog.getByText('Transcription job').waitFor();
    await dialog.getByText('1.5 s').waitFor();
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'statistics-timings.png') });
    await dialog.getByRole('button', { name: 'Open in history' }).click();
    await dialog.waitFor({ state: 'detached' });
    expect(search(page).get('session')).toBe(recordings[0]!.id);
    expect(search(page).get('tab')).toBeNull();

    await page.getByRole('button', { name: 'Statistics' }).click();
    await page.getByRole('button', { name: 'Open failed dictations' }).click();
    expect(search(page).get('filter')).toBe('attention');
    expect(search(page).get('tab')).toBeNull();
  });

  it('works by keyboard through the period control and the timing dialog', async () => {
    const { page } = await openStatistics();
    const thirty = page.getByRole('button', { name: '30 days' });
    await page.getByRole('button', { name: '7 days' }).focus();
    await page.keyboard.press('Tab');
    await expect(thirty.evaluate((b) => b === document.activeElement)).resolves.toBe(true);
    await page.keyboard.press('Enter');
    expect(search(page).get('period')).toBe('30');
    await page.getByText('All measurements · sessions, tokens and daily model use').focus();
    await page.keyboard.press('Enter');
    await page.getByRole('button', { name: /^Details / }).first().focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: 'Session timings' });
    await dialog.waitFor();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });

  it('exports the stage timings unchanged as dictation-stage-timings.json', async () => {
    const data = { attempts: [{ id: 'a', stages: { capture_ms: 12, upload_ms: null } }], limit: 256 };
    harness.api.routes.set('GET /api/v1/statistics/latency', () => envelope(data));
    const { page } = await openStatistics();
    const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Export stage timings' }).click()]);
    expect(download.suggestedFilename()).toBe('dictation-stage-timings.json');
    const path = await download.path();
    expect(JSON.parse(readFileSync(path, 'utf8'))).toEqual(data);
  });

  it('shows the languages with their shares in Hebrew script', async () => {
    const { page } = await openStatistics();
    const card = page.getByRole('region', { name: 'Languages' });
    await card.getByText('English + עברית', { exact: false }).waitFor();
    const legend = await card.getByRole('listitem').allTextContents();
    expect(legend).toEqual(['English 50%', 'עברית 25%', 'English + עברית 25%']);
  });

  it('pages the dictation table by keyboard, 15 rows a page', async () => {
    const { page } = await openStatistics('/?tab=statistics', 12);
    await page.getByText('All measurements · sessions, tokens and daily model use').focus();
    await page.keyboard.press('Enter');
    const pages = page.getByRole('navigation', { name: 'Table pages' });
    await pages.getByText('Page 1 of 2').waitFor();
    expect(await page.getByRole('button', { name: /^Details / }).count()).toBe(15);
    await pages.getByRole('button', { name: 'Next' }).focus();
    await page.keyboard.press('Enter');
    await pages.getByText('Page 2 of 2').waitFor();
    expect(await page.getByRole('button', { name: /^Details / }).count()).toBe(1);
    expect(await pages.getByRole('button', { name: 'Next' }).isDisabled()).toBe(true);
    // The disabled Next hands the focus to Previous.
    await expect(pages.getByRole('button', { name: 'Previous' }).evaluate((b) => b === document.activeElement)).resolves.toBe(true);
    await page.keyboard.press('Enter');
    await pages.getByText('Page 1 of 2').waitFor();
    await expect(pages.getByRole('button', { name: 'Next' }).evaluate((b) => b === document.activeElement)).resolves.toBe(true);
  });
});
