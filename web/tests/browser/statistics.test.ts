// The Statistics tab in Chromium, by role and visible text, against the harness's scripted shell
// and /api/v1 routes: figures from saved recordings, the period in the address across a tab switch
// and a reload, the timing dialog's way back to Home, the failed-dictations link, keyboard use, the
// stage-timings export, and the languages card right to left. Screenshots go to the artifacts folder.
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { envelope } from './fake-api';
import type { FakeHost } from './fake-host';
import { ARTIFACTS_DIR, Harness, looked } from './harness';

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

// A year of history: a dictation every other day and two on some, in three languages, some
// failed. Kept small enough to load beside the other page tests.
function yearOfHistory(host: FakeHost, now: number) {
  const DAY = 24 * HOUR * 60;
  const recordings: ReturnType<typeof recording>[] = [];
  const attempts: ReturnType<typeof attempt>[] = [];
  const words = ['one two three four five six seven', 'שלום עולם גדול ויפה', 'hello עולם שלום again'];
  for (let day = 0; day < 365; day++) {
    const count = day % 2 === 1 ? 0 : day % 10 === 0 ? 2 : 1;
    for (let k = 0; k < count; k++) {
      const n = day * 2 + k;
      const id = `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;
      const at = now - day * DAY - (k * 5 + (day % 9)) * HOUR * 60;
      const language = (['en', 'he', 'mixed'] as const)[n % 3]!;
      recordings.push(recording(id, at, language, 20_000 + (n % 11) * 4_000));
      attempts.push(attempt(id, at, n % 17 === 5 ? 'failed' : 'succeeded', words[n % 3]));
    }
  }
  const h = host.handlers;
  h.set('saved_attempts', () => ({ value: attempts }));
  h.set('capture_list', () => ({ value: recordings }));
  h.set('capture_status', () => ({ value: IDLE }));
  h.set('session_event', () => ({ value: null }));
  h.set('session_waiting', () => ({ value: null }));
  harness.api.routes.set('GET /api/v1/jobs/{id}/processing', () => envelope([]));
  return recordings;
}

async function openYear(theme: string, path = '/?tab=statistics&period=all') {
  const opened = await harness.open(path, { theme, viewport: { width: 1100, height: 800 } });
  await opened.host.nextCall('saved_attempts');
  yearOfHistory(opened.host, Date.now());
  await opened.page.getByRole('button', { name: 'Retry now' }).click({ timeout: 5000 }).catch(() => {});
  await opened.page.getByRole('heading', { name: 'Statistics', level: 1 }).waitFor();
  await opened.page.getByRole('group', { name: 'Words dictated' }).waitFor();
  return opened;
}

looked('Statistics tab, looked at', () => {
  it.each(['paper', 'dark'])('draws a year of history in the %s theme', async (theme) => {
    const { page, problems } = await openYear(theme);
    await page.getByText('All history · from', { exact: false }).first().waitFor();
    await page.getByRole('region', { name: 'Transcription' }).waitFor();
    await page.getByText('Text models appear after your first Super edit in this period.').waitFor();
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: join(ARTIFACTS_DIR, `statistics-year-${theme}.png`), fullPage: true });
    await page.getByRole('button', { name: '30 days' }).click();
    await page.getByRole('region', { name: 'Words per day' }).waitFor();
    await page.screenshot({ path: join(ARTIFACTS_DIR, `statistics-30-days-${theme}.png`), fullPage: true });
    expect(problems).toEqual([]);
  });
});

describe('Statistics tab', () => {
  it('mirrors the tab in a Hebrew interface while the charts keep their time order', async () => {
    const restore = harness.api.interfaceLanguage('he');
    try {
      const { page } = await openYear('paper', '/?tab=statistics&period=30');
      await page.waitForFunction(() => document.documentElement.getAttribute('dir') === 'rtl');
      const chart = page.getByRole('region', { name: 'Words per day' });
      await chart.waitFor();
      // The bars run oldest to newest from left to right in either direction of the page.
      const bars = await chart.locator('.stats-bar').evaluateAll((els) => els.map((e) => ({ x: e.getBoundingClientRect().x, label: e.getAttribute('aria-label') ?? '' })));
      expect(bars).toHaveLength(30);
      expect(bars.map((b) => b.x)).toEqual([...bars.map((b) => b.x)].sort((a, b) => a - b));
      const [first, last] = await page.evaluate(() =>
        [29, 0].map((back) => {
          const d = new Date();
          d.setDate(d.getDate() - back);
          return d.toLocaleDateString(undefined, { weekday: 'short', day: 'numeric', month: 'short' });
        }),
      );
      expect([bars[0]!.label, bars.at(-1)!.label]).toEqual([expect.stringMatching(new RegExp(`^${first}: `)), expect.stringMatching(new RegExp(`^${last}: `))]);
      // The header's title sits at the right edge, as the page mirrors.
      const edges = await page.evaluate(() => {
        const title = document.querySelector('.stats-head h1')!.getBoundingClientRect();
        const head = document.querySelector('.stats-head')!.getBoundingClientRect();
        return { title: title.right, head: head.right };
      });
      expect(edges.title).toBeCloseTo(edges.head, 0);
      await page.screenshot({ path: join(ARTIFACTS_DIR, 'statistics-hebrew.png'), fullPage: true });
    } finally {
      restore();
    }
  });

  it('shows the empty state before the first dictation', async () => {
    const opened = await harness.open('/?tab=statistics', { theme: 'dark' });
    await opened.host.nextCall('saved_attempts');
    scriptShell(opened.host, Date.now(), 0);
    opened.host.handlers.set('saved_attempts', () => ({ value: [] }));
    opened.host.handlers.set('capture_list', () => ({ value: [] }));
    await opened.page.getByRole('button', { name: 'Retry now' }).click({ timeout: 5000 }).catch(() => {});
    await opened.page.getByRole('heading', { name: 'Your first dictation starts the picture' }).waitFor();
    await opened.page.screenshot({ path: join(ARTIFACTS_DIR, 'statistics-empty-dark.png'), fullPage: true });
  });
});
