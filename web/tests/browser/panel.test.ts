// The floating panel page in Chromium at the size of its window (112 × 44 logical px at scale 1,
// the pill inside a 3 px margin), driven through the scripted shell as the native relay drives it:
// no state may draw past the window, the controls must be where a click reaches them, and the
// screenshots show the pill as a person sees it.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { preferencesDocument } from './fake-host';
import { ARTIFACTS_DIR, Harness, type OpenedPage } from './harness';

let harness: Harness;
beforeAll(async () => {
  harness = await Harness.start();
  mkdirSync(ARTIFACTS_DIR, { recursive: true });
});
afterAll(async () => harness?.close());
beforeEach(async () => harness.closePages());

type Json = Record<string, unknown>;
type Step = [event: string, payload: unknown];

const LIGHT = { kind: 'light', bg: '#ffffff', border: '#00000024', text: '#1c2230', text_muted: '#5a6373', accent: '#2f6fed', accent_text: '#ffffff', surface: '#0000000d', danger: '#d1242f' };
const DARK = { kind: 'dark', bg: '#181d26', border: '#ffffff26', text: '#e7eaf0', text_muted: '#9aa3b2', accent: '#4c8dff', accent_text: '#ffffff', surface: '#ffffff14', danger: '#f0596b' };

let revision = 0;
const snapshot = (state: string, more: Json = {}): Step => [
  'quillo-session',
  { kind: 'snapshot', version: 1, epoch: 'e1', revision: ++revision, session_id: 's1', state, audio_saved: false, error_code: '', ...more },
];
// A capture with a few loud levels, so the bars stand at different heights.
const listening = (): Step[] => {
  const open = snapshot('capturing');
  const at = (open[1] as Json).revision;
  return [open, ...[0.01, 0.04, 0.02, 0.005].map((rms, i): Step => ['quillo-session', { kind: 'level', version: 1, epoch: 'e1', session_id: 's1', revision: at, sequence: i, rms }])];
};
// Auto-dismiss off, so a saved pill stays to be looked at.
const preferences = (more: Json = {}): Step => ['quillo-preferences', preferencesDocument({ auto_dismiss: false, ...more })];

// The panel page at `scale`, its window as large as the native side makes it, after "ready". The
// page's clock moves only when the test moves it (`advance`), so a slow machine never lets the
// meter go quiet between a level and what a test looks at.
async function openPanel(scale = 1, more: Json = {}): Promise<OpenedPage> {
  const opened = await harness.open('/desktop-overlay.html', {
    viewport: { width: 112 * scale, height: 44 * scale },
    beforeLoad: () => {
      let now = Date.now();
      Date.now = () => now;
      (window as unknown as Clocked).advanceClock = (ms) => {
        now += ms;
      };
      // The page's repeating timers still running.
      const live = new Set<unknown>();
      const start = window.setInterval.bind(window);
      const stop = window.clearInterval.bind(window);
      (window as unknown as Clocked).liveIntervals = () => live.size;
      window.setInterval = ((run: TimerHandler, ms?: number, ...args: unknown[]) => {
        const id = start(run, ms, ...args);
        live.add(id);
        return id;
      }) as typeof window.setInterval;
      window.clearInterval = ((id?: number) => {
        live.delete(id);
        stop(id);
      }) as typeof window.clearInterval;
    },
  });
  await opened.host.nextCall('overlay_action');
  await drive(opened, [preferences({ scale, ...more })]);
  return opened;
}

interface Clocked {
  advanceClock(ms: number): void;
  liveIntervals(): number;
}

const advance = (page: Page, ms: number) => page.evaluate((by) => (window as unknown as Clocked).advanceClock(by), ms);

async function drive(opened: OpenedPage, steps: Step[]): Promise<void> {
  for (const [event, payload] of steps) expect(await opened.host.emit(opened.page, event, payload)).toBe(1);
}

interface Box {
  what: string;
  left: number;
  top: number;
  right: number;
  bottom: number;
}

// Every element that draws (not hidden, not display: none, with a box) whose box leaves the
// viewport, and content that overflows the pill's middle or its controls.
function outside(page: Page): Promise<Box[]> {
  return page.evaluate(() => {
    const found: Box[] = [];
    const width = innerWidth;
    const height = innerHeight;
    const slack = 0.5;
    for (const el of Array.from(document.body.querySelectorAll('*'))) {
      const style = getComputedStyle(el);
      if (style.visibility !== 'visible' || el.getClientRects().length === 0) continue;
      const r = el.getBoundingClientRect();
      if (r.width === 0 && r.height === 0) continue;
      if (r.left < -slack || r.top < -slack || r.right > width + slack || r.bottom > height + slack) {
        const name = `${el.tagName.toLowerCase()}.${el.getAttribute('class') ?? ''}[${el.getAttribute('data-action') ?? ''}]`;
        found.push({ what: name, left: r.left, top: r.top, right: r.right, bottom: r.bottom });
      }
    }
    // Content wider than the middle or the controls' row would spill over the pill's ends.
    for (const el of Array.from(document.querySelectorAll<HTMLElement>('.activity, .controls'))) {
      if (el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1) {
        found.push({ what: `${el.className} content`, left: 0, top: 0, right: el.scrollWidth, bottom: el.scrollHeight });
      }
    }
    return found;
  });
}

// What a person sees of the pill: the visible controls and the drawn middle parts.
function drawn(page: Page): Promise<{ controls: string[]; middle: string[] }> {
  return page.evaluate(() => {
    const shows = (el: Element) => {
      const s = getComputedStyle(el);
      return el.getClientRects().length > 0 && s.visibility === 'visible' && Number(s.opacity) > 0;
    };
    const controls = Array.from(document.querySelectorAll('[data-action]'))
      .filter(shows)
      .map((b) => b.getAttribute('data-action') ?? '');
    const middle = Array.from(document.querySelectorAll('.activity > :not(.status-title)'))
      .filter(shows)
      .map((el) => el.className.replace(/ .*/, ''));
    return { controls, middle };
  });
}

// Past every arrival animation, nudge and fade (the endless ones stay as they are).
async function settled(page: Page): Promise<void> {
  await page.evaluate(() => Promise.all(document.getAnimations().map((a) => (a.effect?.getTiming().iterations === Infinity ? null : a.finished))));
}

const CASES: [name: string, steps: () => Step[], hover: boolean, controls: string[], middle: string[]][] = [
  ['opening the microphone', () => [snapshot('requesting')], false, [], ['ring']],
  ['listening', listening, false, [], ['bars']],
  ['listening under the pointer', listening, true, ['stop', 'cancel'], ['elapsed']],
  ['transcribing under the pointer', () => [snapshot('transcribing', { progress: 'processing_text' })], true, ['cancel'], ['dots']],
  ['failed', () => [snapshot('error', { error_code: 'provider_timeout', audio_saved: true })], false, [], ['word']],
  ['failed under the pointer', () => [snapshot('error', { error_code: 'provider_timeout', audio_saved: true })], true, ['retry', 'open', 'dismiss'], []],
  ['saved', () => [snapshot('saved', { audio_saved: true })], false, ['retry', 'dismiss'], ['word']],
  [
    'a long notice after the text landed',
    () => [snapshot('success'), ['quillo-notice', { text: 'Pasted into the application that had focus', detail: '', tone: 'done', ms: 60_000, session_id: 's1' }]],
    false,
    [],
    ['word'],
  ],
  [
    'a hint while insertion waits, with earlier dictations waiting',
    () => [snapshot('transcribing'), ['quillo-notice', { text: 'Release the shortcut keys', detail: 'Waiting to insert', tone: 'hint', ms: 0, session_id: null }], ['quillo-waiting', { count: 12 }]],
    false,
    [],
    ['word'],
  ],
];

describe.each([1, 2])('the pill at scale %i', (scale) => {
  it.each(CASES)('stays inside its window: %s', async (_name, steps, hover, controls, middle) => {
    const opened = await openPanel(scale);
    await drive(opened, steps());
    if (hover) await opened.page.mouse.move(56 * scale, 22 * scale);
    await settled(opened.page);
    expect(await outside(opened.page)).toEqual([]);
    expect(await drawn(opened.page)).toEqual({ controls, middle });
    expect(opened.problems).toEqual([]);
  });
});

describe('the floating panel', () => {
  it('draws the listening pill inside its window with a Stop that a click reaches', async () => {
    const opened = await openPanel();
    const { page, host, problems } = opened;
    await drive(opened, listening());
    // The status line is read to assistive technology, not drawn in the pill.
    await expect(page.getByRole('status').textContent()).resolves.toBe('Listening');
    expect(await page.locator('.status-title').evaluate((el) => el.getBoundingClientRect().width)).toBeLessThanOrEqual(1);
    const bars = await page.locator('.bars i').evaluateAll((els) => els.map((el) => el.getBoundingClientRect().height));
    expect(bars).toHaveLength(11);
    expect(Math.max(...bars)).toBeGreaterThan(4);
    expect(Math.max(...bars)).toBeLessThanOrEqual(26);
    await page.mouse.move(56, 22);
    const stop = page.getByRole('button', { name: 'Stop recording' });
    const box = (await stop.boundingBox())!;
    expect(box.x).toBeGreaterThanOrEqual(0);
    expect(box.x + box.width).toBeLessThanOrEqual(112);
    expect(box.y).toBeGreaterThanOrEqual(0);
    expect(box.y + box.height).toBeLessThanOrEqual(44);
    expect([box.width, box.height]).toEqual([26, 26]);
    await expect(stop.evaluate((el) => el.querySelector('svg')?.getBoundingClientRect().width)).resolves.toBe(13);
    const centre = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    expect(await page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.closest('button')?.dataset.action, centre)).toBe('stop');
    await page.mouse.click(centre.x, centre.y);
    await expect.poll(() => host.calls.filter((c) => c.command === 'overlay_action').map((c) => c.args.action)).toContain('stop');
    expect(problems).toEqual([]);
  });

  it('runs a repeating timer only while it has something moving to draw', async () => {
    const opened = await openPanel();
    const live = () => opened.page.evaluate(() => (window as unknown as Clocked).liveIntervals());
    expect(await live()).toBe(0);
    await drive(opened, listening());
    await expect.poll(live).toBe(1);
    await drive(opened, [snapshot('transcribing')]);
    await expect.poll(live).toBe(1);
    await drive(opened, [snapshot('idle')]);
    await expect.poll(live).toBe(0);
  });

  it('draws a quiet meter as a 52 px dashed line, and the elapsed time under the pointer', async () => {
    const opened = await openPanel();
    await drive(opened, [snapshot('capturing')]);
    await advance(opened.page, 1_600);
    const dashed = opened.page.locator('.dashed');
    await dashed.waitFor();
    expect(await opened.page.locator('.bars').isHidden()).toBe(true);
    expect((await dashed.boundingBox())!.width).toBe(52);
    await opened.page.mouse.move(56, 22);
    await expect(opened.page.locator('.elapsed').textContent()).resolves.toBe('0:01');
    expect(await dashed.isHidden()).toBe(true);
    await settled(opened.page);
    expect(await outside(opened.page)).toEqual([]);
  });

  it('dims the bars under the controls with keyboard focus inside', async () => {
    const opened = await openPanel();
    await drive(opened, listening());
    const opacity = () => opened.page.locator('.bars').evaluate((el) => getComputedStyle(el).opacity);
    await expect(opacity()).resolves.toBe('1');
    await opened.page.keyboard.press('Tab');
    await expect(opened.page.evaluate(() => (document.activeElement as HTMLElement).dataset.action)).resolves.toBe('stop');
    await expect.poll(opacity).toBe('0.45');
    const stop = opened.page.getByRole('button', { name: 'Stop recording' });
    await expect(stop.evaluate((el) => [getComputedStyle(el).outlineWidth, getComputedStyle(el).outlineStyle])).resolves.toEqual(['2px', 'solid']);
  });

  it('draws in the fallback colours before any theme and in the theme after', async () => {
    const opened = await openPanel();
    await drive(opened, listening());
    const colours = () =>
      opened.page.evaluate(() => {
        const pill = getComputedStyle(document.querySelector('.pill')!);
        const bar = getComputedStyle(document.querySelector('.bars i')!);
        return [pill.backgroundColor, bar.backgroundColor, getComputedStyle(document.documentElement).colorScheme];
      });
    expect(await colours()).toEqual(['rgb(8, 9, 11)', 'rgb(245, 245, 246)', 'dark']);
    await drive(opened, [['quillo-theme', LIGHT]]);
    expect(await colours()).toEqual(['rgb(255, 255, 255)', 'rgb(28, 34, 48)', 'light']);
  });

  it('stops its motion with the Animations preference off, except the stepping waiting ring', async () => {
    const motion = async (reduced: boolean) => {
      const opened = await openPanel(1, { reduced_motion: reduced });
      await drive(opened, [snapshot('requesting'), ['quillo-waiting', { count: 2 }]]);
      return opened.page.evaluate(() => {
        const style = (selector: string, pseudo?: string) => getComputedStyle(document.querySelector(selector)!, pseudo);
        return {
          motion: document.documentElement.dataset.motion,
          ring: style('.ring', '::before').animationName,
          bars: style('.bars i').transitionDuration,
          control: style('[data-action="stop"]').transitionDuration,
          waiting: [style('.waiting', '::before').animationDuration, style('.waiting', '::before').animationTimingFunction],
        };
      });
    };
    expect(await motion(false)).toEqual({ motion: 'full', ring: 'breathe', bars: '0.09s', control: '0.12s', waiting: ['1.1s', 'linear'] });
    expect(await motion(true)).toEqual({ motion: 'reduced', ring: 'none', bars: '0s', control: '0s', waiting: ['2.2s', 'steps(8)'] });
  });

  it('keeps an always-visible idle pill with its Start control centred, and hides the pill between dictations otherwise', async () => {
    const always = await openPanel(1, { visibility: 'always' });
    const start = always.page.getByRole('button', { name: 'Start dictation' });
    const box = (await start.boundingBox())!;
    expect(Math.abs(box.x + box.width / 2 - 56)).toBeLessThanOrEqual(0.5);
    expect(await drawn(always.page)).toEqual({ controls: ['start'], middle: [] });
    const hidden = await openPanel();
    await expect(hidden.page.locator('.pill').evaluate((el) => [getComputedStyle(el).opacity, getComputedStyle(el).pointerEvents])).resolves.toEqual(['0', 'none']);
  });
});

// Screenshots at four device pixels per pixel, to be looked at.
describe.each([
  ['dark', DARK],
  ['light', LIGHT],
])('screenshots in the %s theme', (kind, theme) => {
  it('opening, listening, failed, transcribing with a waiting count, saved and pasted', async () => {
    const opened = await openPanel();
    const cdp = await opened.context.newCDPSession(opened.page);
    await cdp.send('Emulation.setDeviceMetricsOverride', { width: 112, height: 44, deviceScaleFactor: 4, mobile: false });
    await drive(opened, [['quillo-theme', theme]]);
    const shots: [string, Step[], boolean][] = [
      ['opening', [snapshot('requesting')], false],
      ['listening', listening(), false],
      ['listening-hover', [], true],
      ['failed', [snapshot('error', { error_code: 'provider_timeout', audio_saved: true })], false],
      ['failed-hover', [], true],
      ['transcribing-waiting', [snapshot('transcribing'), ['quillo-waiting', { count: 3 }]], false],
      ['saved', [snapshot('saved', { audio_saved: true }), ['quillo-waiting', { count: 0 }]], false],
      ['pasted', [snapshot('success'), ['quillo-notice', { text: 'Pasted', detail: '', tone: 'done', ms: 60_000, session_id: 's1' }]], false],
    ];
    for (const [name, steps, hover] of shots) {
      await drive(opened, steps);
      if (name === 'transcribing-waiting') {
        // 700 ms into the sweep: the first dot full, the second two thirds, the third empty.
        await advance(opened.page, 700);
        await opened.page.waitForFunction(() => (document.querySelectorAll('.dots i')[1] as HTMLElement).style.getPropertyValue('--fill') === '67%');
      }
      await opened.page.mouse.move(hover ? 56 : 0, hover ? 22 : 0);
      await settled(opened.page);
      // Through the protocol: the page's own screenshot would restore one device pixel per pixel.
      const shot = (await cdp.send('Page.captureScreenshot', { format: 'png' })) as { data: string };
      writeFileSync(join(ARTIFACTS_DIR, `panel-${name}-${kind}.png`), Buffer.from(shot.data, 'base64'));
      expect(await outside(opened.page)).toEqual([]);
    }
    expect(opened.problems).toEqual([]);
  });
});
