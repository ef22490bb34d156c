// The Home tab in the built main page against the scripted shell and API: the first-use hero and
// the stored recording chord, a saved dictation read in the reader with its versions and changes,
// the list and reader by keyboard alone, the narrow window's one column, and a pending cleanup
// polled on the page clock.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { NativeRecording } from '../../src/capture/status';
import { envelope } from './fake-api';
import type { FakeHost } from './fake-host';
import { ARTIFACTS_DIR, Harness, looked, pauseSoon } from './harness';

let harness: Harness;
beforeAll(async () => {
  harness = await Harness.start();
  mkdirSync(ARTIFACTS_DIR, { recursive: true });
});
afterAll(async () => harness?.close());

const OPTIONS = {
  selection: { provider: 'openai', model: 'gpt-4o-transcribe' },
  input_language: 'en',
  output_language: { mode: 'preserve' },
  vocabulary: { hints: [], corrections: [], snippets: [] },
  cleanup: { mode: 'off' },
};

const NOW = Date.now();
// Fixed to the local calendar, so the "Today" and "Yesterday" groups hold at any hour the suite runs.
const START_OF_TODAY = new Date(NOW).setHours(0, 0, 0, 0);
const JUST_NOW = Math.max(NOW - 60_000, START_OF_TODAY);
const YESTERDAY = START_OF_TODAY - 12 * 3600_000;
const OLD = 'aaaaaaaa-0000-4000-8000-000000000001';
const NEW = 'aaaaaaaa-0000-4000-8000-000000000002';
const JOB_OLD = 'bbbbbbbb-0000-4000-8000-000000000001';
const JOB_NEW = 'bbbbbbbb-0000-4000-8000-000000000002';

function recording(id: string, createdAt: number, language = 'en'): NativeRecording {
  return { id, created_at_ms: createdAt, input_language: language, duration_ms: 1500, byte_length: 24_044, mime_type: 'audio/wav', capture_state: 'complete', chunk_count: 1, sample_rate: 8000, channels: 1 };
}

function savedJob(id: string, recordingId: string, raw: string, createdAt: number, language = 'en') {
  return {
    id: recordingId,
    request: { recording_id: recordingId, idempotency_key: id, options: OPTIONS },
    job: {
      id,
      created_at_ms: createdAt,
      status: { state: 'succeeded', result: { transcript: { raw_text: raw, input_language: language, selection: OPTIONS.selection, execution_location: 'cloud' }, cleanup: { state: 'off' } } },
    },
    history: [],
  };
}

function failedJob(id: string, recordingId: string, createdAt: number) {
  return {
    id: recordingId,
    request: { recording_id: recordingId, idempotency_key: id, options: OPTIONS },
    job: { id, created_at_ms: createdAt, status: { state: 'failed', error: { code: 'provider_error', message: 'The speech service did not answer in time.' } } },
    history: [],
  };
}

// A 1.5 s 16-bit mono WAV at 8,000 Hz whose loudness rises, so its waveform is not flat.
function wav(): Buffer {
  const samples = 12_000;
  const data = Buffer.alloc(samples * 2);
  for (let i = 0; i < samples; i++) data.writeInt16LE(Math.round(Math.sin(i / 3) * 30_000 * (i / samples)), i * 2);
  const head = Buffer.alloc(44);
  head.write('RIFF', 0);
  head.writeUInt32LE(36 + data.length, 4);
  head.write('WAVEfmt ', 8);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(8000, 24);
  head.writeUInt32LE(16_000, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write('data', 36);
  head.writeUInt32LE(data.length, 40);
  return Buffer.concat([head, data]);
}

// The desktop preferences as the shell stores them, with the recording chord under test.
function preferences(recording: string, toggle: boolean) {
  return {
    recording,
    cancel: 'Ctrl+Shift+F10',
    toggle,
    paste_into: 'stop',
    preserve_clipboard: true,
    private_clipboard: false,
    visibility: 'recording',
    placement: 'bottom',
    position: null,
    scale: 1,
    reduced_motion: false,
    completion_hold_ms: 1200,
    auto_dismiss: true,
    panel_colors: null,
  };
}

function scriptShell(host: FakeHost, recordings: NativeRecording[], attempts: unknown[], stored?: ReturnType<typeof preferences>) {
  const status = { active: false, id: null, elapsed: 0, saved_bytes: 0, error: null, rms: 0, peak: 0, level_sequence: 0, drain_confirmed: false, listening: false };
  const h = host.handlers;
  h.set('saved_attempts', () => ({ value: attempts }));
  h.set('capture_list', () => ({ value: recordings }));
  h.set('capture_get', (a) => ({ value: recordings.find((r) => r.id === a.id) ?? null }));
  h.set('capture_status', () => ({ value: status }));
  h.set('session_event', () => ({ value: null }));
  h.set('session_waiting', () => ({ value: null }));
  if (stored !== undefined) h.set('preferences_get', () => ({ value: stored }));
}

function scriptApi(uiLanguage = 'en') {
  const api = harness.api;
  api.routes.set('GET /api/v1/setup', () =>
    envelope({ mode: 'desktop', first_run: false, settings: { ui_language: uiLanguage, transcription: OPTIONS }, runtime: { worker: { state: 'stopped' } }, models: [], cloud: [] }),
  );
  api.routes.set('GET /api/v1/providers', () => ({ status: 200, body: { providers: [{ id: 'openai', name: 'OpenAI', configured: true, available: true, models: ['gpt-4o-transcribe'] }] } }));
  api.routes.set('GET /api/v1/modes', () =>
    envelope({
      revision: 1,
      active: 'regular',
      profiles: [
        { id: 'regular', name: 'Regular', kind: 'regular', revision: 1, text_model: null },
        { id: 'polish', name: 'Polish', kind: 'super', revision: 1, text_model: { provider: 'openai', model: 'gpt-4o-mini' } },
      ],
    }),
  );
  api.routes.set(`GET /api/v1/jobs/${JOB_NEW}/live-processing`, () =>
    envelope({
      bound: true,
      attempt: {
        id: 'attempt-1',
        profile: { id: 'polish', name: 'Polish', kind: 'super', revision: 1, text_model: { provider: 'openai', model: 'gpt-4o-mini' } },
        state: { state: 'succeeded', text: 'So, send it now.' },
        diagnostics: { processing_ms: 840 },
      },
      selected_attempt: null,
      delivery: { pasted: true, copied: false, app: 'gedit', original_used: false, attempt_id: 'attempt-1' },
    }),
  );
  api.routes.set(`GET /api/v1/jobs/${JOB_NEW}/processed`, () => envelope({ text: 'so um send it now' }));
  api.routes.set(`GET /api/v1/jobs/${JOB_OLD}/processed`, () => envelope({ text: 'buy milk' }));
}

interface HomeOptions {
  path?: string;
  stored?: ReturnType<typeof preferences> | undefined;
  viewport?: { width: number; height: number };
  theme?: string;
  uiLanguage?: string;
  // Opens the page again under the page clock (running in real time until a test pauses it).
  clock?: boolean;
}

async function openHome(recordings: NativeRecording[], attempts: unknown[], pathOrOptions: string | HomeOptions = '/', stored?: ReturnType<typeof preferences>) {
  const options: HomeOptions = typeof pathOrOptions === 'string' ? { path: pathOrOptions, stored } : pathOrOptions;
  scriptApi(options.uiLanguage);
  const opened = await harness.open(options.path ?? '/', {
    ...(options.viewport ? { viewport: options.viewport } : {}),
    ...(options.theme !== undefined ? { theme: options.theme } : {}),
  });
  await opened.page.route('**/native/audio/**', (route) => route.fulfill({ status: 200, contentType: 'audio/wav', body: wav() }));
  await opened.host.nextCall('saved_attempts');
  scriptShell(opened.host, recordings, attempts, options.stored);
  if (options.clock) {
    await opened.page.clock.install();
    await opened.page.reload({ waitUntil: 'load' });
  } else {
    // The page retries on its own a second after the failure; the button may be gone before the click.
    await opened.page.getByRole('button', { name: 'Retry now' }).click({ timeout: 5000 }).catch(() => {});
  }
  await opened.page.getByRole('navigation', { name: 'Sections', exact: true }).waitFor();
  return opened;
}

const query = (page: Page) => new URL(page.url()).searchParams;

describe('Home', () => {
  it('greets a first use with the hero', async () => {
    const { page, problems } = await openHome([], []);
    await page.getByRole('heading', { name: 'Speak anywhere. It’s typed.' }).waitFor();
    await expect(page.getByText('Press the button, say what you want to write, and press it again.', { exact: false }).count()).resolves.toBe(1);
    await expect(page.getByRole('button', { name: 'Try a dictation here' }).isEnabled()).resolves.toBe(true);
    await expect(page.getByText('Regular · gpt-4o-transcribe · cloud · English').count()).resolves.toBe(1);
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'home-hero.png') });
    expect(problems).toEqual([]);
  });

  it('moves the hero for a few rounds, then rests until the window is shown again', async () => {
    const { page } = await openHome([], []);
    await page.getByRole('heading', { name: 'Speak anywhere. It’s typed.' }).waitFor();
    const moving = () => page.evaluate(() => document.getAnimations().map((a) => a.effect?.getTiming().iterations ?? null));
    const bars = await moving();
    expect(bars.length).toBe(13);
    expect(bars.filter((n) => n === Infinity)).toEqual([]);
    // Played to the end at once: nothing moves on the idle page any more.
    await page.evaluate(() => document.getAnimations().forEach((a) => a.finish()));
    await expect(moving()).resolves.toEqual([]);
    await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
    await expect.poll(async () => (await moving()).length).toBe(13);
  });

  it.each([
    ['a held chord', false, 'Hold Ctrl+Shift+F9 in any app, say what you want to write, and let go.', 'Hold Ctrl+Shift+F9 in any app · speak · let go', 'Ctrl+Shift+F9'],
    ['a toggling chord', true, 'Press Ctrl+Shift+F9 in any app, say what you want to write, and press it again.', 'Press Ctrl+Shift+F9 in any app · speak · press again', 'Ctrl+Shift+F9'],
    ['the fn default, which records with Ctrl+Shift+F9', false, 'Hold Ctrl+Shift+F9 in any app, say what you want to write, and let go.', 'Hold Ctrl+Shift+F9 in any app · speak · let go', 'Fn'],
    ['a Super chord', true, 'Press Super+Shift+K in any app, say what you want to write, and press it again.', 'Press Super+Shift+K in any app · speak · press again', 'Win+Shift+K'],
  ])('names the recording chord, %s, in the hero and the dock in Linux key names', async (_name, toggle, instruction, hint, stored) => {
    const first = await openHome([], [], '/', preferences(stored, toggle));
    await first.page.getByRole('heading', { name: 'Speak anywhere. It’s typed.' }).waitFor();
    await first.page.getByText(instruction, { exact: false }).waitFor();
    expect(first.problems).toEqual([]);

    const used = await openHome([recording(OLD, JUST_NOW)], [savedJob(JOB_OLD, OLD, 'buy milk', JUST_NOW + 1_000)], '/', preferences(stored, toggle));
    await used.page.getByText(hint, { exact: true }).waitFor();
    if (stored === 'Fn') await used.page.locator('.home-dock').screenshot({ path: join(ARTIFACTS_DIR, 'home-dock-hint-linux.png') });
    expect(used.problems).toEqual([]);
  }, 60_000);

  it('reads a polished dictation with its versions, its changes and its audio', async () => {
    const { page, problems } = await openHome(
      [recording(NEW, JUST_NOW), recording(OLD, YESTERDAY)],
      [savedJob(JOB_NEW, NEW, 'so um send it now', JUST_NOW + 1_000), savedJob(JOB_OLD, OLD, 'buy milk', YESTERDAY)],
    );
    const reader = page.getByRole('article', { name: 'Transcript' });
    await reader.getByRole('radio', { name: 'Polished' }).waitFor();
    await expect(page.getByRole('heading', { level: 3, name: /^Today/ }).textContent()).resolves.toBe('Today · 1');
    await expect(page.getByRole('heading', { level: 3, name: /^Yesterday/ }).textContent()).resolves.toBe('Yesterday · 1');
    await expect(reader.getByRole('region', { name: 'Polished transcript' }).textContent()).resolves.toBe('So, send it now.');
    await expect(page.getByText(/^EN · Polished · Pasted into gedit$/).count()).resolves.toBe(1);

    // The copy icon shares the head's row with the versions, not a line of its own.
    const [versions, copyIcon] = await Promise.all([reader.getByRole('radiogroup', { name: 'Transcript version' }).boundingBox(), reader.getByRole('button', { name: 'Copy the polished transcript' }).boundingBox()]);
    expect(copyIcon!.y + copyIcon!.height / 2).toBeGreaterThan(versions!.y);
    expect(copyIcon!.y + copyIcon!.height / 2).toBeLessThan(versions!.y + versions!.height);
    await reader.getByRole('button', { name: 'Show changes' }).click();
    await expect(reader.getByLabel('Removed: so um').count()).resolves.toBe(1);
    await expect(reader.getByLabel('Added: So,').count()).resolves.toBe(1);
    await expect(reader.getByRole('button', { name: 'Hide changes' }).getAttribute('aria-pressed')).resolves.toBe('true');
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'home-reader-changes.png') });

    await reader.getByRole('radio', { name: 'As spoken' }).click();
    expect(query(page).get('view')).toBe('raw');
    await expect(reader.getByRole('region', { name: 'As spoken transcript' }).textContent()).resolves.toBe('so um send it now');

    // The waveform of the saved audio: 96 bars, not all of the same height.
    const heights = await reader.locator('.home-wave span').evaluateAll((bars) => bars.map((b) => (b as HTMLElement).style.height));
    expect(heights).toHaveLength(96);
    await expect.poll(async () => new Set(await reader.locator('.home-wave span').evaluateAll((bars) => bars.map((b) => (b as HTMLElement).style.height))).size).toBeGreaterThan(3);
    // No bar lies under the position slider, and every bar stays inside the player.
    const player = page.getByRole('group', { name: 'saved audio' });
    const slider = await player.getByRole('slider', { name: 'saved audio position' }).boundingBox();
    const box = await player.boundingBox();
    const bars = await reader.locator('.home-wave span').evaluateAll((spans) =>
      spans.map((b) => {
        const r = b.getBoundingClientRect();
        return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
      }),
    );
    expect(slider).not.toBeNull();
    expect(box).not.toBeNull();
    const overlapping = bars.filter((b) => b.left < slider!.x + slider!.width && b.right > slider!.x && b.top < slider!.y + slider!.height && b.bottom > slider!.y);
    expect(overlapping).toEqual([]);
    expect(bars.filter((b) => b.left < box!.x - 0.5 || b.right > box!.x + box!.width + 0.5)).toEqual([]);
    await player.screenshot({ path: join(ARTIFACTS_DIR, 'home-player.png') });
    expect(problems).toEqual([]);
  });

  it('works by keyboard alone: one row in the tab order, arrows select, Ctrl+F searches, Ctrl+C copies', async () => {
    const { page, problems } = await openHome(
      [recording(NEW, JUST_NOW), recording(OLD, YESTERDAY)],
      [savedJob(JOB_NEW, NEW, 'so um send it now', JUST_NOW + 1_000), savedJob(JOB_OLD, OLD, 'buy milk', YESTERDAY)],
    );
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    const rows = page.locator('button.home-row-hit');
    await rows.first().waitFor();
    await expect(rows.evaluateAll((bs) => bs.map((b) => (b as HTMLElement).tabIndex))).resolves.toEqual([0, -1]);

    await rows.first().focus();
    await page.keyboard.press('ArrowDown');
    await expect.poll(() => query(page).get('session')).toBe(OLD);
    await expect(page.evaluate(() => document.activeElement?.getAttribute('data-row'))).resolves.toBe(OLD);
    await page.keyboard.press('Home');
    await expect.poll(() => query(page).get('session')).toBe(NEW);
    await page.keyboard.press('End');
    await expect.poll(() => query(page).get('session')).toBe(OLD);

    const reader = page.getByRole('article', { name: 'Transcript' });
    await reader.getByRole('region', { name: 'As spoken transcript' }).waitFor();
    await page.keyboard.press('Control+c');
    await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toBe('buy milk');

    await page.keyboard.press('Control+f');
    await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe('home-search');
    await page.keyboard.type('milk');
    await expect.poll(() => query(page).get('q')).toBe('milk');
    await expect(rows.count()).resolves.toBe(1);
    await page.keyboard.type('xyz');
    await page.getByText('No saved dictation contains “milkxyz”.').waitFor();
    expect(problems).toEqual([]);
  });

  it('opens a row\'s menu with the context-menu key', async () => {
    const { page, problems } = await openHome(
      [recording(NEW, JUST_NOW), recording(OLD, YESTERDAY)],
      [savedJob(JOB_NEW, NEW, 'so um send it now', JUST_NOW + 1_000), savedJob(JOB_OLD, OLD, 'buy milk', YESTERDAY)],
    );
    const rows = page.locator('button.home-row-hit');
    await rows.first().waitFor();
    await rows.first().focus();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ContextMenu');
    const menu = page.getByRole('menu');
    await menu.waitFor();
    await expect(menu.getByRole('menuitem').allTextContents()).resolves.toEqual(['Copy text', 'Play audio', 'Transcribe again', 'Save audio…', 'Save text…']);
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
    await expect(page.evaluate(() => document.activeElement?.getAttribute('data-row'))).resolves.toBe(OLD);
    expect(problems).toEqual([]);
  });

  it('on a narrow window shows the list or the reader, and Back returns to the list', async () => {
    const { page, problems } = await openHome(
      [recording(NEW, JUST_NOW), recording(OLD, YESTERDAY)],
      [savedJob(JOB_NEW, NEW, 'so um send it now', JUST_NOW + 1_000), savedJob(JOB_OLD, OLD, 'buy milk', YESTERDAY)],
      { viewport: { width: 700, height: 700 } },
    );
    const search = page.getByRole('searchbox');
    const reader = page.getByRole('article', { name: 'Transcript' });
    await search.waitFor();
    await expect(reader.count()).resolves.toBe(0);
    // The list's column carries the dock: a dictation can be started from it, below the rows.
    const record = page.getByLabel('Dictation', { exact: true }).getByRole('button', { name: 'Record' });
    await record.waitFor();
    const box = (await record.boundingBox())!;
    expect(box.y + box.height).toBeLessThanOrEqual(700);
    expect(box.y).toBeGreaterThan((await page.getByRole('button', { name: /buy milk$/ }).boundingBox())!.y);
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'home-narrow-list.png') });

    await page.getByRole('button', { name: /buy milk$/ }).click();
    await reader.getByRole('region', { name: 'As spoken transcript' }).waitFor();
    expect(query(page).get('session')).toBe(OLD);
    await expect(search.count()).resolves.toBe(0);
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'home-narrow-reader.png') });

    await reader.getByRole('button', { name: 'Back to history' }).click();
    await search.waitFor();
    await expect(reader.count()).resolves.toBe(0);
    await expect(page.getByRole('button', { name: /buy milk$/ }).getAttribute('aria-current')).resolves.toBe('true');
    expect(problems).toEqual([]);
  });

  it('shows and copies in the history the corrected text that was pasted, not the raw transcript', async () => {
    const { page, problems } = await openHome([recording(OLD, JUST_NOW)], [savedJob(JOB_OLD, OLD, 'buy milk', JUST_NOW + 1_000)]);
    harness.api.routes.set(`GET /api/v1/jobs/${JOB_OLD}/processed`, () => envelope({ text: 'Buy oat milk.' }));
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    await page.reload({ waitUntil: 'load' });
    const row = page.locator(`button.home-row-hit[data-row="${OLD}"]`);
    await expect.poll(() => row.locator('.home-row-text').textContent()).toBe('Buy oat milk.');
    await page.locator('li', { has: row }).getByRole('button', { name: /^Copy the .* transcript$/ }).click();
    await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toBe('Buy oat milk.');
    expect(problems).toEqual([]);
  });

  it('lists in the dock a mode saved in Modes, and follows the tray\'s choice of the active mode, without a reload', async () => {
    const { page, host, problems } = await openHome([recording(OLD, JUST_NOW)], [savedJob(JOB_OLD, OLD, 'buy milk', JUST_NOW + 1_000)]);
    // The stored catalogue is what the last save answered.
    let catalogue: Record<string, unknown> = {
      revision: 1,
      active: 'regular',
      profiles: [
        { id: 'regular', name: 'Regular', kind: 'regular', revision: 1, text_model: null },
        { id: 'polish', name: 'Polish', kind: 'super', revision: 1, text_model: { provider: 'openai', model: 'gpt-4o-mini' } },
      ],
    };
    harness.api.routes.set('GET /api/v1/modes', () => envelope(catalogue));
    host.handlers.set('modes_save', (a) => {
      catalogue = a.settings as Record<string, unknown>;
      return { value: catalogue };
    });
    const dock = page.getByLabel('Dictation', { exact: true });
    const chip = dock.getByRole('button', { name: 'Regular' });
    await expect.poll(() => chip.isEnabled()).toBe(true);
    await chip.click();
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'home-mode-menu.png') });
    await page.getByRole('menuitem', { name: 'Edit modes…' }).click();
    const settings = page.getByRole('dialog', { name: 'Settings' });
    await settings.getByText('Manage profiles').click();
    await settings.getByRole('button', { name: 'Duplicate mode' }).click();
    await settings.getByRole('button', { name: 'Save changes' }).click();
    await settings.getByText('Saved. Regular is your default recording mode.').waitFor();
    await settings.getByRole('button', { name: 'Close settings' }).click();
    await settings.waitFor({ state: 'detached' });

    await chip.click();
    await expect.poll(() => page.getByRole('menu', { name: 'Recording mode' }).getByRole('menuitemradio').allTextContents()).toEqual([
      expect.stringMatching(/^Regular/),
      expect.stringMatching(/^Polish/),
      expect.stringMatching(/^Regular copy/),
    ]);
    await page.keyboard.press('Escape');

    // The tray stores another active mode and says so.
    catalogue = { ...catalogue, active: 'polish' };
    expect(await host.emit(page, 'quillo-modes-changed', null)).toBeGreaterThan(0);
    await dock.getByRole('button', { name: 'Polish' }).waitFor();
    expect(problems).toEqual([]);
  });

  it('reads a pending cleanup again after 500 ms, then 1,000 ms after each answer, until it is done', async () => {
    const job = { id: JOB_NEW, request: { recording_id: NEW, idempotency_key: JOB_NEW, options: OPTIONS }, created_at_ms: JUST_NOW + 1_000, updated_at_ms: JUST_NOW + 1_000 };
    const transcript = { raw_text: 'so um send it now', input_language: 'en', selection: OPTIONS.selection, execution_location: 'cloud' };
    let cleanup: Record<string, unknown> = { state: 'pending' };
    const current = () => ({ ...job, status: { state: 'succeeded', result: { transcript, cleanup } } });
    const selection = { provider: 'openrouter', model: 'openai/gpt-4o-mini' };
    harness.api.routes.set('GET /api/v1/cleanup/providers', () => envelope({ providers: [{ selection, configured: true }] }));
    harness.api.routes.set(`POST /api/v1/jobs/${JOB_NEW}/cleanup`, () => envelope(current()));
    harness.api.routes.set(`GET /api/v1/jobs/${JOB_NEW}`, () => envelope(current()));
    const { page, problems } = await openHome([recording(NEW, JUST_NOW)], [savedJob(JOB_NEW, NEW, 'so um send it now', JUST_NOW + 1_000)], { clock: true });
    const reads = () => harness.api.requests.filter((r) => r.method === 'GET' && r.path === `/api/v1/jobs/${JOB_NEW}`).length;
    const before = reads();

    const reader = page.getByRole('article', { name: 'Transcript' });
    await reader.getByRole('radio', { name: 'Polished' }).waitFor();
    await pauseSoon(page);
    await reader.getByRole('button', { name: 'More actions' }).click();
    await page.getByRole('menuitem', { name: 'Clean up' }).click();
    await expect.poll(() => harness.api.requests.filter((r) => r.path === `/api/v1/jobs/${JOB_NEW}/cleanup`).map((r) => JSON.parse(r.body))).toEqual([
      { api_version: '1', data: selection },
    ]);
    // The first read is timed from the page's handling of the start's answer, which also shows the
    // pending cleanup: the clock may move only once it has.
    await reader.getByText('Cleaning up…', { exact: false }).waitFor();

    // The next read is timed from the page's handling of an answer, so the clock waits for it.
    const answered = () => page.waitForResponse((r) => new URL(r.url()).pathname === `/api/v1/jobs/${JOB_NEW}` && r.request().method() === 'GET');
    await page.clock.runFor(499);
    expect(reads()).toBe(before);
    let answer = answered();
    await page.clock.runFor(1);
    await expect.poll(reads).toBe(before + 1);
    await (await answer).finished();
    await page.evaluate(() => new Promise<void>((done) => queueMicrotask(done)));
    answer = answered();
    await page.clock.runFor(999);
    expect(reads()).toBe(before + 1);
    await page.clock.runFor(1);
    await expect.poll(reads).toBe(before + 2);
    await (await answer).finished();
    await page.evaluate(() => new Promise<void>((done) => queueMicrotask(done)));

    cleanup = { state: 'succeeded', cleaned_text: 'Send it now.' };
    await page.clock.runFor(1000);
    await expect.poll(reads).toBe(before + 3);
    await reader.getByRole('radio', { name: 'Cleaned' }).click();
    await expect(reader.getByRole('region', { name: 'Cleaned transcript' }).textContent()).resolves.toBe('Send it now.');
    // Done: no further reads.
    await page.clock.runFor(5000);
    expect(reads()).toBe(before + 3);
    expect(problems).toEqual([]);
  });
});

const HE = 'aaaaaaaa-0000-4000-8000-000000000003';
const MIXED = 'aaaaaaaa-0000-4000-8000-000000000004';
const FAILED = 'aaaaaaaa-0000-4000-8000-000000000005';

function mixedHistory() {
  harness.api.routes.set('GET /api/v1/jobs/bbbbbbbb-0000-4000-8000-000000000003/processed', () => envelope({ text: 'שלום לכולם, נתראה מחר' }));
  harness.api.routes.set('GET /api/v1/jobs/bbbbbbbb-0000-4000-8000-000000000004/processed', () => envelope({ text: 'שלום and hello again' }));
  return {
    recordings: [recording(HE, JUST_NOW, 'he'), recording(MIXED, JUST_NOW - 1_000, 'mixed'), recording(FAILED, JUST_NOW - 2_000), recording(OLD, YESTERDAY)],
    attempts: [
      savedJob('bbbbbbbb-0000-4000-8000-000000000003', HE, 'שלום לכולם, נתראה מחר', JUST_NOW + 1_000, 'he'),
      savedJob('bbbbbbbb-0000-4000-8000-000000000004', MIXED, 'שלום and hello again', JUST_NOW, 'mixed'),
      failedJob('bbbbbbbb-0000-4000-8000-000000000005', FAILED, JUST_NOW - 1_000),
      savedJob(JOB_OLD, OLD, 'buy milk', YESTERDAY),
    ],
  };
}

describe('Home, right to left', () => {
  it('runs a Hebrew row and its reader right to left and a mixed one automatically; a Hebrew interface mirrors the tab', async () => {
    const { recordings, attempts } = mixedHistory();
    const { page, problems } = await openHome(recordings, attempts, { path: `/?session=${HE}`, uiLanguage: 'he', viewport: { width: 1100, height: 700 } });
    await page.waitForFunction(() => document.documentElement.dir === 'rtl' && document.documentElement.lang === 'he');
    const texts = page.locator('.home-row-text');
    await texts.first().waitFor();
    const directions = await texts.evaluateAll((ps) => ps.map((p) => ({ text: p.textContent, dir: p.getAttribute('dir'), shown: getComputedStyle(p).direction })));
    expect(directions).toContainEqual({ text: 'שלום לכולם, נתראה מחר', dir: 'rtl', shown: 'rtl' });
    expect(directions).toContainEqual({ text: 'שלום and hello again', dir: 'auto', shown: expect.any(String) });
    expect(directions).toContainEqual({ text: 'buy milk', dir: 'ltr', shown: 'ltr' });

    const reader = page.getByRole('article', { name: 'Transcript' });
    const spoken = reader.getByRole('region', { name: /transcript$/ }).first();
    await expect.poll(() => spoken.textContent()).toBe('שלום לכולם, נתראה מחר');
    await expect(spoken.evaluate((r) => getComputedStyle(r.querySelector('[dir]') ?? r).direction)).resolves.toBe('rtl');
    // The current tab's underline sits under Home, wherever the mirrored bar put it.
    const home = (await page.getByRole('navigation', { name: 'Sections', exact: true }).locator('[aria-current="page"]').boundingBox())!;
    await expect
      .poll(async () => {
        const slide = (await page.locator('.titlebar-slide').boundingBox())!;
        return Math.abs(slide.x - home.x) < 1 && Math.abs(slide.width - home.width) < 1;
      })
      .toBe(true);
    // Mirrored: the list stands to the right of the reader.
    const list = await page.locator('button.home-row-hit').first().boundingBox();
    const text = await reader.boundingBox();
    expect(list!.x).toBeGreaterThan(text!.x);
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'home-hebrew.png') });
    expect(problems).toEqual([]);
  });
});

looked('Home, looked at', () => {
  it.each(['paper', 'dark'])('draws the hero, the list with its reader and a failed dictation in the %s theme', async (theme) => {
    const hero = await openHome([], [], { theme });
    await hero.page.getByRole('heading', { name: 'Speak anywhere. It’s typed.' }).waitFor();
    await hero.page.evaluate(() => document.fonts.ready);
    await hero.page.screenshot({ path: join(ARTIFACTS_DIR, `home-hero-${theme}.png`) });
    expect(hero.problems).toEqual([]);

    const { recordings, attempts } = mixedHistory();
    const { page, problems } = await openHome(recordings, attempts, { path: `/?session=${HE}`, theme, viewport: { width: 1100, height: 700 } });
    await page.getByRole('article', { name: 'Transcript' }).waitFor();
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: join(ARTIFACTS_DIR, `home-reader-${theme}.png`) });
    await page.locator(`button.home-row-hit[data-row="${FAILED}"]`).click();
    await page.getByText('Couldn’t transcribe — your audio is saved', { exact: false }).first().waitFor();
    await page.screenshot({ path: join(ARTIFACTS_DIR, `home-failed-${theme}.png`) });
    expect(problems).toEqual([]);
  });
});
