// The Home tab's dock following a dictation in the built main page, against a scripted shell and
// API, with the page's clock under the test's control where a sentence depends on time: the full
// outcome with its turnaround, Discard with its Undo, and which history rows a new dictation
// re-renders among 10,000 saved ones.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { NativeRecording } from '../../src/capture/status';
import { envelope, type ApiRequest } from './fake-api';
import { preferencesDocument, type FakeHost } from './fake-host';
import { ARTIFACTS_DIR, Harness, pauseSoon } from './harness';

let harness: Harness;
beforeAll(async () => {
  harness = await Harness.start();
  mkdirSync(ARTIFACTS_DIR, { recursive: true });
});
afterAll(async () => harness?.close());

const OPTIONS = {
  selection: { provider: 'openai', model: 'gpt-4o-transcribe' },
  input_language: 'en',
  output_language: { mode: 'keep' },
  vocabulary: { hints: [], corrections: [], snippets: [] },
  cleanup: { mode: 'off' },
};

interface Dictation {
  recordings: Map<string, NativeRecording>;
  // Jobs by id as the scripted service holds them.
  jobs: Map<string, { id: string; request: Record<string, unknown>; created_at_ms: number; updated_at_ms: number; status: unknown }>;
  deleted: string[];
  // The saved attempts the shell answers, as the job tracker stored them.
  saved: unknown[];
}

// The native capture service and delivery as the shell answers them: a recording folder per
// start, completed by the stop, and a paste into gedit.
function scriptShell(host: FakeHost, d: Dictation) {
  let status = { active: false, id: null as string | null, elapsed: 0, saved_bytes: 0, error: null, rms: 0, peak: 0, level_sequence: 0, drain_confirmed: false, listening: false };
  const h = host.handlers;
  h.set('saved_attempts', () => ({ value: d.saved }));
  h.set('capture_list', () => ({ value: [...d.recordings.values()] }));
  h.set('capture_get', (a) => ({ value: d.recordings.get(String(a.id)) ?? null }));
  h.set('capture_start', (a) => {
    const id = String(a.id);
    status = { ...status, active: true, id, listening: true, saved_bytes: 6400, elapsed: 200, level_sequence: 1, rms: 0.1, peak: 0.4 };
    d.recordings.set(id, { id, created_at_ms: Date.now(), input_language: 'en', duration_ms: 0, byte_length: 0, mime_type: 'audio/wav', capture_state: 'capturing', chunk_count: 0, sample_rate: 16000, channels: 1 });
    return { value: status };
  });
  h.set('capture_status', () => ({ value: status }));
  h.set('capture_stop', () => {
    if (status.id !== null) {
      const r = d.recordings.get(status.id);
      if (r) d.recordings.set(r.id, { ...r, capture_state: 'complete', byte_length: status.saved_bytes, duration_ms: 1500 });
    }
    status = { ...status, active: false, listening: false, drain_confirmed: true };
    return { value: status };
  });
  h.set('capture_delete', (a) => {
    d.recordings.delete(String(a.id));
    d.deleted.push(String(a.id));
    return { value: null };
  });
  h.set('capture_import', () => ({ value: null }));
  h.set('capture_preview_start', () => ({ value: null }));
  h.set('session_event', () => ({ value: null }));
  h.set('session_waiting', () => ({ value: null }));
  h.set('prepare_delivery', () => ({ value: { text: 'Send it now.', fallback_used: false, original_used: false, selected_model: null, notice: null } }));
  h.set('deliver_transcript', () => ({ value: { copied: false, pasted: true, message: 'Inserted into gedit.', app: 'gedit' } }));
}

// The job routes: one job per idempotency key, left transcribing until the test finishes it.
function scriptJobs(d: Dictation) {
  harness.api.routes.set('GET /api/v1/setup', () =>
    envelope({ mode: 'desktop', first_run: false, settings: { ui_language: 'en', transcription: OPTIONS }, runtime: { worker: { state: 'stopped' } }, models: [], cloud: [] }),
  );
  harness.api.routes.set('GET /api/v1/providers', () => ({ status: 200, body: { providers: [{ id: 'openai', name: 'OpenAI', configured: true, available: true }] } }));
  harness.api.routes.set('POST /api/v1/transcriptions', (r: ApiRequest) => {
    const request = (JSON.parse(r.body) as { data: Record<string, unknown> }).data;
    let job = [...d.jobs.values()].find((j) => j.request.idempotency_key === request.idempotency_key);
    if (job === undefined) {
      const id = `7e57ab1e-0000-4000-8000-${String(d.jobs.size + 1).padStart(12, '0')}`;
      job = { id, request, created_at_ms: Date.now(), updated_at_ms: Date.now(), status: { state: 'transcribing' } };
      d.jobs.set(id, job);
      const created = job;
      harness.api.routes.set(`GET /api/v1/jobs/${id}`, () => envelope(created));
    }
    return envelope(job);
  });
}

function finish(d: Dictation) {
  const job = [...d.jobs.values()][0]!;
  job.status = { state: 'succeeded', result: { transcript: { raw_text: 'send it now', input_language: 'en', selection: OPTIONS.selection, execution_location: 'cloud' }, cleanup: { state: 'off' } } };
  job.updated_at_ms += 1;
  return job;
}

// The main page with its owner open on the scripted shell, under the page clock (running in real
// time until a test pauses it). The clock is installed before the page's own scripts run.
interface DockOptions {
  history?: Pick<Dictation, 'recordings' | 'saved'>;
  beforeLoad?: () => void;
  // Run on the page before the load that the test works with.
  prepare?: (page: Page) => Promise<void>;
  // The desktop preferences the shell answers, with its recording chord.
  stored?: Record<string, unknown>;
}

async function openDock(options: DockOptions = {}): Promise<{ page: Page; host: FakeHost; d: Dictation; problems: string[] }> {
  const history = options.history ?? { recordings: new Map(), saved: [] };
  const d: Dictation = { ...history, jobs: new Map(), deleted: [] };
  scriptJobs(d);
  const opened = await harness.open('/', options.beforeLoad !== undefined ? { beforeLoad: options.beforeLoad } : {});
  scriptShell(opened.host, d);
  if (options.stored !== undefined) opened.host.handlers.set('preferences_get', () => ({ value: options.stored }));
  await options.prepare?.(opened.page);
  await opened.page.clock.install();
  await opened.page.reload({ waitUntil: 'load' });
  if (history.recordings.size === 0) await opened.page.getByRole('button', { name: 'Try a dictation here' }).waitFor();
  return { page: opened.page, host: opened.host, d, problems: opened.problems };
}

// 10,000 transcribed dictations, an hour apart, each with its saved attempt.
function savedHistory(count: number): Pick<Dictation, 'recordings' | 'saved'> {
  const recordings = new Map<string, NativeRecording>();
  const saved: unknown[] = [];
  const now = Date.now();
  for (let i = 0; i < count; i++) {
    const id = `5a7ed000-0000-4000-8000-${String(i).padStart(12, '0')}`;
    const job = `5a7ed000-0000-4000-9000-${String(i).padStart(12, '0')}`;
    const at = now - (i + 1) * 3_600_000;
    recordings.set(id, { id, created_at_ms: at, input_language: 'en', duration_ms: 1500, byte_length: 24_044, mime_type: 'audio/wav', capture_state: 'complete', chunk_count: 1, sample_rate: 8000, channels: 1 });
    const transcript = { raw_text: `saved dictation number ${i}`, input_language: 'en', selection: OPTIONS.selection, execution_location: 'cloud' };
    saved.push({
      id,
      request: { recording_id: id, idempotency_key: job, options: OPTIONS },
      job: { id: job, created_at_ms: at + 1000, status: { state: 'succeeded', result: { transcript, cleanup: { state: 'off' } } } },
      history: [],
    });
  }
  return { recordings, saved };
}

// Installed before React loads. React announces each commit to a developer-tools hook; this one
// records, by recording id, the history rows each commit rendered and those it mounted. A fiber
// whose children are the same objects as before was skipped whole, so its subtree is not walked
// (its fibers still carry the flags of an earlier render).
function countRowRenders() {
  interface Fiber {
    child: Fiber | null;
    sibling: Fiber | null;
    alternate: Fiber | null;
    flags: number;
    memoizedProps: unknown;
  }
  const PERFORMED_WORK = 1;
  const log = { rendered: [] as string[], mounted: [] as string[] };
  const rowId = (fiber: Fiber): string | null => {
    const props = fiber.memoizedProps as { row?: { recording?: { id?: unknown } }; tabbable?: unknown } | null;
    if (props === null || typeof props !== 'object' || !('tabbable' in props)) return null;
    const id = props.row?.recording?.id;
    return typeof id === 'string' ? id : null;
  };
  const visit = (parent: Fiber) => {
    for (let c = parent.child; c !== null; c = c.sibling) {
      const id = rowId(c);
      if (c.alternate === null) {
        if (id !== null) log.mounted.push(id);
      } else if (id !== null && (c.flags & PERFORMED_WORK) !== 0) log.rendered.push(id);
      if (c.alternate === null || c.child !== c.alternate.child) visit(c);
    }
  };
  Object.assign(window, {
    rowRenders: log,
    __REACT_DEVTOOLS_GLOBAL_HOOK__: {
      supportsFiber: true,
      isDisabled: false,
      renderers: new Map(),
      inject: () => 1,
      checkDCE() {},
      onScheduleFiberRoot() {},
      onCommitFiberRoot(_renderer: number, root: { current: Fiber }) {
        visit(root.current);
      },
      onCommitFiberUnmount() {},
      onPostCommitFiberRoot() {},
    },
  });
}

interface SavedAttempt {
  job: { id: string; status: { result: { transcript: { raw_text: string } } } };
}

interface RowLog {
  rendered: string[];
  mounted: string[];
}

// What a person can see of each row: its label, whether it is current, tabbable or fresh.
function rowFaces(page: Page): Promise<Map<string, string>> {
  return page
    .evaluate(() =>
      [...document.querySelectorAll<HTMLElement>('[data-row]')].map((b) => [
        b.dataset.row!,
        [b.getAttribute('aria-label'), b.getAttribute('aria-current'), b.tabIndex, b.closest('li')?.className].join('|'),
      ]),
    )
    .then((pairs) => new Map(pairs as [string, string][]));
}

async function pauseClock(page: Page) {
  await pauseSoon(page);
}

const query = (page: Page) => new URL(page.url()).searchParams;
const listening = (page: Page) => page.getByText('Listening', { exact: true });

describe('Home dock through a dictation', () => {
  it('goes from Record to Stop, shows the steps, and ends with the full outcome on the page clock', async () => {
    const { page, host, d, problems } = await openDock();
    const dock = page.getByLabel('Dictation', { exact: true });
    await page.getByRole('button', { name: 'Try a dictation here' }).click();
    await listening(page).waitFor();
    await dock.getByRole('button', { name: 'Stop' }).waitFor();
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'home-dock-listening.png') });

    await pauseClock(page);
    await dock.getByRole('button', { name: 'Stop' }).click();
    // Transcribing: the first of the short steps is current.
    await dock.getByRole('list', { name: 'Progress' }).waitFor();
    await expect(dock.getByRole('listitem').allTextContents()).resolves.toEqual(['Transcribe', 'Paste']);
    await expect(dock.locator('[aria-current="step"]').textContent()).resolves.toBe('Transcribe');
    expect(d.jobs.size).toBe(1);

    await page.clock.runFor(1200);
    await host.emit(page, 'quillo-job-status', finish(d));
    await dock.getByText('Pasted into gedit · 3 words in 1.2 s', { exact: true }).waitFor();
    await dock.getByRole('button', { name: 'Record' }).waitFor();
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'home-dock-outcome.png') });

    // The dock returns to its hint 4,500 ms after the outcome.
    await page.clock.runFor(4499);
    await expect(dock.getByText('Pasted into gedit · 3 words in 1.2 s').count()).resolves.toBe(1);
    await page.clock.runFor(2);
    await dock.getByText('Press the button and speak · press again when you are done').waitFor();
    expect(problems).toEqual([]);
  });

  it('a row says where its text went as soon as it was pasted, without Home being opened again', async () => {
    // The delivery receipt is written beside the job's mode result when the paste is done: the
    // mode result read before it has none.
    let pasted = false;
    harness.api.routes.set('GET /api/v1/jobs/{id}/live-processing', () =>
      envelope({ bound: false, attempt: null, selected_attempt: null, delivery: pasted ? { attempt_id: null, original_used: false, copied: false, pasted: true, app: 'gedit' } : null }),
    );
    const { page, host, d, problems } = await openDock();
    const deliver = host.handlers.get('deliver_transcript')!;
    host.handlers.set('deliver_transcript', async (a) => {
      const answer = await deliver(a);
      pasted = true;
      return answer;
    });
    const dock = page.getByLabel('Dictation', { exact: true });
    await page.getByRole('button', { name: 'Try a dictation here' }).click();
    await listening(page).waitFor();
    await dock.getByRole('button', { name: 'Stop' }).click();
    await expect.poll(() => d.jobs.size).toBe(1);
    await host.emit(page, 'quillo-job-status', finish(d));
    await dock.getByText(/^Pasted into gedit/).waitFor();
    const history = page.getByRole('region', { name: 'History' });
    await history.getByText('EN · Pasted into gedit', { exact: true }).waitFor();
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'home-after-paste.png') });
    expect(problems).toEqual([]);
  });

  it('the dock\'s tooltips follow its controls under a resting pointer', async () => {
    harness.api.routes.set('GET /api/v1/jobs/{id}/live-processing', () => envelope({ bound: false }));
    harness.api.routes.set('GET /api/v1/jobs/{id}/processed', () => envelope({ text: 'saved dictation number 0' }));
    const { page, problems } = await openDock({ history: savedHistory(1) });
    const dock = page.getByLabel('Dictation', { exact: true });
    const button = dock.locator('button.record');
    // What the tooltip of the control under the pointer reads, once shown; null when none shows.
    const shown = () =>
      page.evaluate(() => {
        const hovered = [...document.querySelectorAll('.home-dock [data-tip]')].filter((e) => e.matches(':hover'));
        const tips = hovered.map((e) => getComputedStyle(e, '::after')).filter((t) => t.visibility === 'visible' && t.opacity === '1');
        return tips.length === 0 ? null : tips.map((t) => t.content).join(' | ');
      });
    // A native tooltip would stay as it was: none of the dock's controls carries one.
    const titles = () => page.evaluate(() => [...document.querySelectorAll('.home-dock button[title]')].map((b) => b.getAttribute('title')));
    await button.hover();
    await expect.poll(shown).toBe('"Start dictation"');
    await expect(titles()).resolves.toEqual([]);
    await button.click();
    await listening(page).waitFor();
    await expect.poll(shown).toBe('"Stop and transcribe"');
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'home-dock-tooltip.png') });
    const discard = dock.getByRole('button', { name: 'Discard' });
    await discard.hover();
    await expect.poll(shown).toBe('"Stop and delete this recording"');
    await expect(titles()).resolves.toEqual([]);
    await discard.click();
    await page.getByText('Dictation discarded').first().waitFor();
    await dock.getByRole('button', { name: /Regular/ }).waitFor();
    // Whatever came under the pointer, its tooltip is its own.
    const now = await shown();
    expect(now === null || now === '"How the next dictation is processed"' || now.startsWith('"gpt-4o-transcribe')).toBe(true);
    await expect(titles()).resolves.toEqual([]);
    expect(problems).toEqual([]);
  });

  it('transcribed again into nothing, the reader offers no text to copy', async () => {
    harness.api.routes.set('GET /api/v1/jobs/{id}/live-processing', () => envelope({ bound: false }));
    harness.api.routes.set('GET /api/v1/jobs/{id}/processed', (r) => envelope({ text: r.path.includes('7e57ab1e') ? '' : 'saved dictation number 0' }));
    const { page, host, d, problems } = await openDock({ history: savedHistory(1) });
    const reader = page.getByRole('article', { name: 'Transcript' });
    await reader.getByText('saved dictation number 0').waitFor();
    await reader.getByRole('button', { name: 'Transcribe again', exact: true }).click();
    await expect.poll(() => d.jobs.size).toBe(1);
    const job = finish(d);
    (job.status as { result: { transcript: { raw_text: string } } }).result.transcript.raw_text = '';
    await host.emit(page, 'quillo-job-status', job);
    await reader.getByText('No speech was heard in this recording.').waitFor();
    await expect(reader.getByRole('button', { name: 'Copy', exact: true }).isDisabled()).resolves.toBe(true);
    await expect(reader.getByText('ready to copy', { exact: false }).count()).resolves.toBe(0);
    expect(problems).toEqual([]);
  });

  it('discards with Undo: in time the dictation is kept and selected, and can be transcribed from its row', async () => {
    const { page, host, d, problems } = await openDock();
    const dock = page.getByLabel('Dictation', { exact: true });
    await page.getByRole('button', { name: 'Try a dictation here' }).click();
    await listening(page).waitFor();
    const session = [...d.recordings.keys()][0]!;
    await pauseClock(page);
    await dock.getByRole('button', { name: 'Discard' }).click();
    await page.getByText('Dictation discarded').first().waitFor();
    await page.clock.runFor(4000);
    await page.locator('.home-toast').getByRole('button', { name: 'Undo' }).click();
    await page.getByText('Kept. It’s in your history, not transcribed.').waitFor();
    await expect.poll(() => query(page).get('session')).toBe(session);
    // The recording outlives the undo window.
    await page.clock.runFor(10_000);
    expect(d.deleted).toEqual([]);
    expect(d.recordings.has(session)).toBe(true);
    // Kept, it is transcribed from its row, and the row then shows its text.
    const row = page.locator('li', { has: page.locator(`[data-row="${session}"]`) });
    await row.getByText('Saved audio, not transcribed yet').waitFor();
    await row.getByRole('button', { name: 'Transcribe', exact: true }).click();
    await expect.poll(() => d.jobs.size).toBe(1);
    await host.emit(page, 'quillo-job-status', finish(d));
    await row.locator('.home-row-text').getByText('send it now').waitFor();
    await expect(page.getByText('Saved audio, not transcribed yet').count()).resolves.toBe(0);
    expect(problems).toEqual([]);
  });

  it('discards without Undo: shown as discarded while it can be undone, then gone with nothing saying it was kept', async () => {
    harness.api.routes.set('GET /api/v1/jobs/{id}/live-processing', () => envelope({ bound: false }));
    harness.api.routes.set('GET /api/v1/jobs/{id}/processed', () => envelope({ text: 'saved dictation number 0' }));
    const { page, d, problems } = await openDock({ history: savedHistory(1) });
    const dock = page.getByLabel('Dictation', { exact: true });
    const history = page.getByRole('region', { name: 'History' });
    await history.getByText('saved dictation number 0').waitFor();
    await dock.getByRole('button', { name: 'Record' }).click();
    await listening(page).waitFor();
    const session = [...d.recordings.keys()].find((id) => !id.startsWith('5a7ed000'))!;
    await pauseClock(page);
    await dock.getByRole('button', { name: 'Discard' }).click();
    await page.getByText('Dictation discarded').first().waitFor();
    // The capture has stopped and its folder is still there: the row says it is discarded, with its Undo.
    const row = history.locator('li', { has: page.locator(`[data-row="${session}"]`) });
    await row.getByRole('button', { name: 'Undo' }).waitFor();
    await expect(row.locator('.home-row-text').textContent()).resolves.toBe('Dictation discarded');
    await expect(history.getByText('Saved audio, not transcribed yet').count()).resolves.toBe(0);
    await expect(history.getByRole('button', { name: /^Needs attention/ }).textContent()).resolves.toBe('Needs attention');
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'home-discarded-undo-window.png') });
    await page.clock.runFor(4900);
    expect(d.deleted).toEqual([]);
    await page.clock.runFor(200);
    await expect.poll(() => d.deleted).toEqual([session]);
    // Gone: no row, no reader of it, no banner about its audio, nothing that says it was kept.
    await expect.poll(() => page.locator(`[data-row="${session}"]`).count()).toBe(0);
    await page.clock.runFor(10_000);
    // (The saved dictation's reader rightly says its own audio is kept.)
    for (const said of ['Could not read saved audio', 'Saved audio, not transcribed yet', 'Not transcribed yet', 'Dictation discarded']) {
      await expect(page.getByText(said, { exact: false }).count(), said).resolves.toBe(0);
    }
    await page.getByRole('article', { name: 'Transcript' }).getByText('saved dictation number 0').waitFor();
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'home-after-discard.png') });
    expect(problems).toEqual([]);
  });

  it('keeps the Record button in one place through a dictation, whatever the reader shows, and says a click finishes it', async () => {
    // A saved dictation long enough to fill the reader, and a short new one.
    const history = savedHistory(2);
    const long = Array.from({ length: 80 }, (_, i) => `This is sentence ${i} of a long saved dictation`).join('. ');
    (history.saved[0] as SavedAttempt).job.status.result.transcript.raw_text = long;
    harness.api.routes.set('GET /api/v1/jobs/{id}/processed', (r) => envelope({ text: r.path.includes('9000-000000000000') ? long : 'saved dictation number 1' }));
    const { page, host, d, problems } = await openDock({ history, stored: preferencesDocument({ recording: 'Fn', toggle: false }) });
    const dock = page.getByLabel('Dictation', { exact: true });
    const button = dock.locator('button.record');
    await page.getByText('This is sentence 79 of a long saved dictation', { exact: false }).first().waitFor();
    const place = async () => {
      const box = (await button.boundingBox())!;
      return { x: Math.round(box.x), y: Math.round(box.y) };
    };
    const idle = await place();
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'home-before-dictation.png') });
    expect(idle.y + 40).toBeLessThanOrEqual(page.viewportSize()!.height);

    await button.click();
    await listening(page).waitFor();
    await expect(button.textContent()).resolves.toBe('Stop');
    // Started by a click: the click finishes it, not a release of the chord.
    await page.getByText('Press the button and speak · press again when you are done', { exact: true }).waitFor();
    await expect(page.getByText(/^Release .* to finish$/).count()).resolves.toBe(0);
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'home-during-dictation.png') });
    expect(await place()).toEqual(idle);

    await button.click();
    await dock.getByRole('list', { name: 'Progress' }).waitFor();
    expect(await place()).toEqual(idle);
    await expect.poll(() => d.jobs.size).toBe(1);
    await host.emit(page, 'quillo-job-status', finish(d));
    await dock.getByText(/^Pasted into gedit/).waitFor();
    await page.getByRole('article', { name: 'Transcript' }).getByText('send it now', { exact: true }).waitFor();
    expect(await place()).toEqual(idle);
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'home-after-dictation.png') });
    expect(problems).toEqual([]);
  });

  it('a discarded dictation shows no progress while its capture still stops', async () => {
    const { page, host, problems } = await openDock();
    const dock = page.getByLabel('Dictation', { exact: true });
    const title = page.locator('.status-chip b');
    const idle = await title.textContent();
    await page.getByRole('button', { name: 'Try a dictation here' }).click();
    await listening(page).waitFor();
    await expect.poll(() => title.textContent()).toBe('Recording');
    // The capture's stop is held, so the session stays saving behind the discard.
    const stop = host.handlers.get('capture_stop')!;
    let release: () => void = () => {};
    const held = new Promise<void>((done) => (release = done));
    host.handlers.set('capture_stop', async (a) => {
      await held;
      return stop(a);
    });
    await dock.getByRole('button', { name: 'Discard' }).click();
    await page.getByText('Dictation discarded').waitFor();
    await host.nextCall('capture_stop');
    // Nothing else was recorded: Home is back to its first-use hero, not on its way to a text.
    await page.getByRole('button', { name: 'Try a dictation here' }).waitFor();
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'home-discarded.png') });
    await expect(page.getByRole('list', { name: 'Progress' }).count()).resolves.toBe(0);
    await expect(page.getByRole('region', { name: 'Live dictation' }).count()).resolves.toBe(0);
    // Nor does the title: it is back to its idle state, not working on a text.
    await expect.poll(() => title.textContent()).toBe(idle);
    release();
    await expect.poll(() => page.evaluate(() => (window as unknown as { quilloDesktopSnapshot(): { state: string } }).quilloDesktopSnapshot().state)).toBe('canceled');
    await expect(page.getByRole('list', { name: 'Progress' }).count()).resolves.toBe(0);
    expect(problems).toEqual([]);
  });

  it('re-renders, among 10,000 saved dictations, only the new one and the rows whose flags it changed', async () => {
    const history = savedHistory(10_000);
    // The saved dictations' mode results stay unread (their reads are held), so that only the
    // new dictation changes rows while the renders are counted; its own read is answered.
    harness.api.routes.set('GET /api/v1/jobs/{id}/live-processing', () => envelope({ bound: false }));
    // The reader reads the dictionary-corrected text of the selected dictation: its raw text.
    const texts = new Map(history.saved.map((a) => [(a as SavedAttempt).job.id, (a as SavedAttempt).job.status.result.transcript.raw_text]));
    harness.api.routes.set('GET /api/v1/jobs/{id}/processed', (r) => envelope({ text: texts.get(r.path.split('/')[4]!) ?? '' }));
    const hold = async (page: Page) => {
      await page.route('**/live-processing', (route) => (route.request().url().includes('/5a7ed000-') ? undefined : route.continue()));
    };
    const { page, host, d, problems } = await openDock({ history, beforeLoad: countRowRenders, prepare: hold });
    await expect.poll(() => page.locator('[data-row]').count()).toBe(10_000);
    const before = await rowFaces(page);
    await page.evaluate(() => {
      const log = (window as unknown as { rowRenders: RowLog }).rowRenders;
      log.rendered.length = 0;
      log.mounted.length = 0;
    });

    const dock = page.getByLabel('Dictation', { exact: true });
    await dock.getByRole('button', { name: 'Record' }).click();
    await listening(page).waitFor();
    await dock.getByRole('button', { name: 'Stop' }).click();
    await dock.getByRole('list', { name: 'Progress' }).waitFor();
    await expect.poll(() => d.jobs.size).toBe(1);
    await host.emit(page, 'quillo-job-status', finish(d));
    await dock.getByText(/^Pasted into gedit/).waitFor();
    await page.getByRole('button', { name: /send it now$/ }).waitFor();

    const fresh = [...d.recordings.keys()].find((id) => !history.saved.some((s) => (s as { id: string }).id === id))!;
    const after = await rowFaces(page);
    expect(after.size).toBe(10_001);
    const changed = [...before.keys()].filter((id) => after.get(id) !== before.get(id)).sort();
    const log = await page.evaluate(() => (window as unknown as { rowRenders: RowLog }).rowRenders);
    expect(log.mounted).toEqual([fresh]);
    // The new row renders as its record moves on; an old row only when something it shows changed.
    expect([...new Set(log.rendered.filter((id) => id !== fresh))].sort()).toEqual(changed);
    expect(changed.length).toBeLessThanOrEqual(2);
    expect(problems).toEqual([]);
  });
});
