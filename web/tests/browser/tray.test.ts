// The tray menu page in Chromium against a scripted shell: the payloads are shaped as the native
// tray plan writes its rows, and the shell's side records what the page measures, chooses and asks.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { ARTIFACTS_DIR, Harness, type OpenedPage } from './harness';

let harness: Harness;
beforeAll(async () => {
  harness = await Harness.start();
  mkdirSync(ARTIFACTS_DIR, { recursive: true });
});
afterAll(async () => harness?.close());
beforeEach(async () => harness.closePages());

type Json = Record<string, unknown>;

const action = (id: string, label: string, more: Json = {}): Json => ({ kind: 'action', id, label, detail: '', keys: false, icon: '', enabled: true, ...more });
const check = (id: string, label: string, checked: boolean, more: Json = {}): Json => ({ kind: 'check', id, label, detail: '', keys: false, icon: '', enabled: true, checked, ...more });
const toggle = (id: string, label: string, checked: boolean): Json => ({ kind: 'switch', id, label, detail: '', keys: false, icon: '', enabled: true, checked });
const submenu = (label: string, detail: string, icon: string, rows: Json[]): Json => ({ kind: 'submenu', label, detail, icon, enabled: true, rows });
const note = (label: string): Json => ({ kind: 'note', label, detail: '' });
const divider: Json = { kind: 'divider' };

// A menu as the native side plans it while ready, with a last dictation at `lastAt`.
function readyMenu(lastAt: number | null, preview = '“Please send the report to Dana before Friday.”'): Json[] {
  return [
    { kind: 'status', id: 'open', label: 'Ready to dictate', detail: 'GPT-4o Transcribe · English · Regular', tone: 'ready', since_ms: null, enabled: true },
    action('dictate', 'Start dictation', { detail: 'Ctrl+Shift+F9', keys: true, icon: 'mic' }),
    divider,
    { kind: 'heading', label: 'Last dictation', at_ms: lastAt },
    note(preview),
    action('copy-pasted', 'Copy it again', { icon: 'copy' }),
    action('copy-raw', 'Copy as spoken', { icon: 'quote' }),
    action('show-last', 'Open in Pellwick Ziduvid', { icon: 'text' }),
    divider,
    submenu('Microphone', 'USB Microphone', 'mic', [
      check('mic:', 'Default microphone', false),
      divider,
      check('mic:usb-1', 'USB Microphone', true),
      divider,
      action('settings:microphone', 'Microphone settings…', { icon: 'settings' }),
    ]),
    submenu('Language', 'English', 'globe', [check('lang:en', 'English', true), check('lang:he', 'Hebrew', false), check('lang:mixed', 'Hebrew + English', false, { enabled: false })]),
    submenu('Speech model', 'GPT-4o Transcribe', 'engine', [
      { kind: 'heading', label: 'Cloud', at_ms: null },
      check('model:openai:gpt-4o-transcribe', 'GPT-4o Transcribe', true, { detail: 'OpenAI' }),
      divider,
      action('settings:engine', 'Speech engine settings…', { icon: 'settings' }),
    ]),
    submenu('Mode', 'Regular', 'wand', [check('mode:regular', 'Regular', true, { detail: 'Ctrl+Alt+1', keys: true }), divider, action('settings:modes', 'Mode settings…', { icon: 'settings' })]),
    divider,
    action('restore-panel', 'Restore floating panel', { icon: 'window', enabled: false }),
    submenu('Preferences', '', 'preferences', [toggle('toggle:overlay', 'Floating panel', true), toggle('toggle:sounds', 'Start and stop sounds', false), toggle('toggle:startup', 'Launch at login', false)]),
    submenu('Settings', '', 'settings', [action('settings:engine', 'Speech engine', { icon: 'engine' }), divider, action('data-folder', 'Open data folder', { icon: 'folder' })]),
    divider,
    action('quit', 'Quit Pellwick Ziduvid', { icon: 'power' }),
  ];
}

const LIGHT = { kind: 'light', bg: '#ffffff', border: '#00000024', text: '#1c2230', text_muted: '#5a6373', accent: '#2f6fed', accent_text: '#ffffff', surface: '#0000000d', danger: '#d1242f', window: '#f4f5f7' };
const DARK = { kind: 'dark', bg: '#181d26', border: '#ffffff26', text: '#e7eaf0', text_muted: '#9aa3b2', accent: '#4c8dff', accent_text: '#ffffff', surface: '#ffffff14', danger: '#f0596b', window: '#10141b' };

const menu = (rows: Json[], more: Json = {}): Json => ({
  direction: 'ltr',
  max_height: 875,
  max_width: 1440,
  platform: 'linux',
  reduced_motion: false,
  rows,
  scale: 1,
  theme: DARK,
  ...more,
});

interface Size {
  width: number;
  height: number;
}

// The tray page with the shell's side of its four commands: measurements and dismissals are queued
// in order, so a test waits for exactly the next one.
async function openTray(): Promise<OpenedPage & { measured(): Promise<Size>; dismissed(): Promise<void>; commands: string[] }> {
  const opened = await harness.open('/desktop-tray.html', { viewport: { width: 420, height: 900 } });
  const measures: Size[] = [];
  const waiting: ((size: Size) => void)[] = [];
  const dismissals: (() => void)[] = [];
  let dismissCount = 0;
  const commands: string[] = [];
  opened.host.handlers.set('tray_menu_measured', (args) => {
    const size = { width: args.width as number, height: args.height as number };
    const waiter = waiting.shift();
    if (waiter) waiter(size);
    else measures.push(size);
    return { value: null };
  });
  opened.host.handlers.set('tray_menu_dismiss', () => {
    const waiter = dismissals.shift();
    if (waiter) waiter();
    else dismissCount++;
    return { value: null };
  });
  opened.host.handlers.set('tray_menu_command', (args) => {
    commands.push(String(args.id));
    return { value: null };
  });
  return {
    ...opened,
    commands,
    measured: () => {
      const size = measures.shift();
      return size ? Promise.resolve(size) : new Promise((resolve) => waiting.push(resolve));
    },
    dismissed: () => {
      if (dismissCount > 0) {
        dismissCount--;
        return Promise.resolve();
      }
      return new Promise((resolve) => dismissals.push(resolve));
    },
  };
}

const panelBox = (page: Page) =>
  page.evaluate(() => {
    const r = document.querySelector('.menu-panel')!.getBoundingClientRect();
    return { width: r.width, height: r.height };
  });
const highlighted = (page: Page) => page.evaluate(() => document.querySelector('.highlighted .label, .highlighted .status-title')?.textContent ?? null);
const backTitle = (page: Page) =>
  page.evaluate(() => {
    const bar = document.querySelector<HTMLElement>('.menu-back')!;
    return bar.hidden ? null : bar.textContent!.trim();
  });

describe('tray menu page', () => {
  it('draws the menu it asks for when it loads, and measures the panel with its margin', async () => {
    // A page that loads while a menu is published shows that menu at once.
    const opened = await harness.open('/desktop-tray.html', { viewport: { width: 420, height: 900 } });
    expect(await opened.page.locator('.menu-panel').isHidden()).toBe(true);
    opened.host.handlers.set('tray_menu_ready', () => ({ value: menu(readyMenu(null)) }));
    await opened.page.reload();
    await opened.page.getByRole('menuitem', { name: /Start dictation/ }).waitFor();
    const call = await opened.host.nextCall('tray_menu_measured');
    const box = await panelBox(opened.page);
    expect(call.args).toEqual({ width: Math.ceil(box.width + 28), height: Math.ceil(box.height + 28) });
    expect(opened.problems).toEqual([]);
  });

  it('is 288 px wide under a bound of 200 and at most 360 under a bound of 1000', async () => {
    const t = await openTray();
    await t.host.emit(t.page, 'quillo-tray-menu', menu([action('dictate', 'Start dictation')], { max_width: 200 }));
    let size = await t.measured();
    let box = await panelBox(t.page);
    expect(box.width).toBe(288);
    expect(size).toEqual({ width: 316, height: Math.ceil(box.height + 28) });
    expect(await t.page.evaluate(() => document.querySelector<HTMLElement>('.menu-panel')!.style.maxWidth)).toBe('220px');

    const long = action('show-last', 'A row whose label runs on far past anything a menu of this size could hold on one line');
    await t.host.emit(t.page, 'quillo-tray-menu', menu([long], { max_width: 1000 }));
    size = await t.measured();
    box = await panelBox(t.page);
    expect(box.width).toBe(360);
    expect(size.width).toBe(388);
    // The label is cut, not wrapped.
    expect(await t.page.evaluate(() => { const l = document.querySelector('.label')!; return l.scrollWidth > l.clientWidth; })).toBe(true);
    expect(t.problems).toEqual([]);
  });

  it('limits the list to the bound height and scrolls it, measuring each level again', async () => {
    const t = await openTray();
    const many = Array.from({ length: 40 }, (_, i) => action(`mic:${i}`, `Microphone ${i}`));
    await t.host.emit(t.page, 'quillo-tray-menu', menu([submenu('Microphone', '', 'mic', many), ...many.slice(0, 3)], { max_height: 400 }));
    await t.measured();
    await t.page.getByRole('menuitem', { name: 'Microphone', exact: true }).click();
    const size = await t.measured();
    expect(await t.page.evaluate(() => document.querySelector<HTMLElement>('.menu-rows')!.getBoundingClientRect().height)).toBe(400 - 28 - 44 - 14);
    expect(size.height).toBe(400);
    expect(await backTitle(t.page)).toBe('Microphone');
    await t.page.keyboard.press('End');
    expect(await highlighted(t.page)).toBe('Microphone 39');
    expect(await t.page.evaluate(() => document.querySelector('.menu-rows')!.scrollTop)).toBeGreaterThan(0);
  });

  it('moves the highlight with the arrows, wrapping and skipping disabled rows, and opens submenus in place', async () => {
    const t = await openTray();
    await t.host.emit(t.page, 'quillo-tray-menu', menu(readyMenu(null)));
    await t.measured();
    await t.page.keyboard.press('ArrowUp');
    expect(await highlighted(t.page)).toBe('Quit Pellwick Ziduvid');
    await t.page.keyboard.press('ArrowDown');
    expect(await highlighted(t.page)).toBe('Ready to dictate');
    await t.page.keyboard.press('End');
    await t.page.keyboard.press('ArrowUp');
    await t.page.keyboard.press('ArrowUp');
    await t.page.keyboard.press('ArrowUp');
    // "Restore floating panel" is disabled and passed over.
    expect(await highlighted(t.page)).toBe('Mode');
    await t.page.keyboard.press('ArrowRight');
    await t.measured();
    expect(await backTitle(t.page)).toBe('Mode');
    expect(await highlighted(t.page)).toBe(null);
    await t.page.keyboard.press('Enter');
    expect(t.commands).toEqual([]);
    await t.page.keyboard.press('ArrowDown');
    await t.page.keyboard.press('Enter');
    await expect.poll(() => t.commands).toEqual(['mode:regular']);
    await t.page.keyboard.press('Escape');
    await t.measured();
    expect(await backTitle(t.page)).toBe(null);
    expect(await highlighted(t.page)).toBe(null);
    await t.page.keyboard.press('Escape');
    await t.dismissed();
    expect(t.problems).toEqual([]);
  });

  it('swaps the arrows in right-to-left: left opens a submenu, right goes back and then dismisses', async () => {
    const t = await openTray();
    await t.host.emit(t.page, 'quillo-tray-menu', menu(readyMenu(null), { direction: 'rtl' }));
    await t.measured();
    expect(await t.page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    await t.page.getByRole('menuitem', { name: /^Language/ }).hover();
    await t.page.keyboard.press('ArrowRight');
    await t.dismissed();
    await t.page.keyboard.press('ArrowLeft');
    await t.measured();
    expect(await backTitle(t.page)).toBe('Language');
    // Disabled "Hebrew + English" is never highlighted: Down from the last enabled wraps to the first.
    await t.page.keyboard.press('ArrowDown');
    await t.page.keyboard.press('ArrowDown');
    await t.page.keyboard.press('ArrowDown');
    expect(await highlighted(t.page)).toBe('English');
    await t.page.keyboard.press('ArrowRight');
    await t.measured();
    expect(await backTitle(t.page)).toBe(null);
    await t.page.keyboard.press('ArrowRight');
    await t.dismissed();
  });

  it.each([
    ['macos', 'Ctrl+Shift+F9'],
    ['linux', 'Ctrl+Shift+F9'],
    ['linux', 'Fn'],
  ])('draws the recording shortcut on %s, stored as %s, as the keys that record and names it so', async (platform, stored) => {
    const t = await openTray();
    const rows = readyMenu(null).map((row) => (row.id === 'dictate' ? { ...row, detail: stored } : row));
    await t.host.emit(t.page, 'quillo-tray-menu', menu(rows, { platform }));
    await t.measured();
    const keys = t.page.getByRole('img', { name: 'Ctrl+Shift+F9' });
    expect(await keys.locator('kbd').allTextContents()).toEqual(['Ctrl', 'Shift', 'F9']);
  });

  it('counts a recording up every second: 65 s read 1:05 and 3725 s read 1:02:05', async () => {
    const t = await openTray();
    const now = Date.UTC(2026, 11, 16, 12, 0, 0);
    // Paused, so the page's clock moves only as the test says.
    await t.page.clock.install({ time: now - 60_000 });
    await t.page.clock.pauseAt(now);
    const recording = (since: number | null) => ({ kind: 'status', id: 'open', label: 'Recording', detail: 'Default microphone', tone: 'recording', since_ms: since, enabled: true });
    const title = () => t.page.locator('.status-title').textContent();
    await t.host.emit(t.page, 'quillo-tray-menu', menu([recording(now - 65_000)]));
    expect(await title()).toBe('Recording · 1:05');
    await t.page.clock.runFor(1000);
    expect(await title()).toBe('Recording · 1:06');
    await t.host.emit(t.page, 'quillo-tray-menu', menu([recording(now + 1000 - 3_725_000)]));
    expect(await title()).toBe('Recording · 1:02:05');
    await t.host.emit(t.page, 'quillo-tray-menu', menu([recording(null)]));
    expect(await title()).toBe('Recording');
  });

  it('dates the last dictation "Yesterday, " and the time, at any hour', async () => {
    const t = await openTray();
    const yesterday = await t.page.evaluate(() => {
      const d = new Date();
      return new Date(d.getFullYear(), d.getMonth(), d.getDate() - 1, 12, 30).getTime();
    });
    await t.host.emit(t.page, 'quillo-tray-menu', menu(readyMenu(yesterday)));
    await t.measured();
    expect(await t.page.locator('.heading').first().textContent()).toMatch(/^Last dictation · Yesterday, 12:30/);
  });

  it('sends the chosen row, ignores rows that do nothing, and dismisses on a margin click or a refused command', async () => {
    const t = await openTray();
    await t.host.emit(t.page, 'quillo-tray-menu', menu(readyMenu(null)));
    await t.measured();
    await t.page.getByRole('menuitem', { name: /Copy it again/ }).click();
    await t.page.getByRole('menuitem', { name: /Restore floating panel/ }).click({ force: true });
    await t.page.locator('.note').click();
    await t.page.locator('.divider').first().click({ force: true });
    await t.page.getByRole('menuitem', { name: /Ready to dictate/ }).click();
    await expect.poll(() => t.commands).toEqual(['copy-pasted', 'open']);
    await t.page.mouse.click(5, 5);
    await t.dismissed();
    t.host.handlers.set('tray_menu_command', () => ({ refuse: 'Unknown tray menu command.' }));
    await t.page.getByRole('menuitem', { name: /Quit/ }).click();
    await t.dismissed();
    // The page losing focus dismisses too; the web view's own context menu never shows.
    await t.page.evaluate(() => window.dispatchEvent(new Event('blur')));
    await t.dismissed();
    expect(await t.page.evaluate(() => document.body.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true })))).toBe(false);
    expect(t.problems).toEqual([]);
  });

  it('announces checkable rows with their state, submenus as popups and the status card by its tooltip', async () => {
    const t = await openTray();
    await t.host.emit(t.page, 'quillo-tray-menu', menu(readyMenu(null)));
    await t.measured();
    expect(await t.page.getByRole('menuitem', { name: /^Microphone/ }).getAttribute('aria-haspopup')).toBe('menu');
    expect(await t.page.getByTitle('Open Pellwick Ziduvid').locator('.status-title').textContent()).toBe('Ready to dictate');
    expect(await t.page.getByRole('menuitem', { name: 'Restore floating panel' }).getAttribute('aria-disabled')).toBe('true');
    await t.page.getByRole('menuitem', { name: /^Preferences/ }).click();
    await t.measured();
    expect(await t.page.getByRole('menuitemcheckbox', { name: 'Floating panel', checked: true }).count()).toBe(1);
    expect(await t.page.getByRole('menuitemcheckbox', { checked: false }).allTextContents()).toEqual(['Start and stop sounds', 'Launch at login']);
  });

  it('stops the loader and every transition when the menu asks for reduced motion', async () => {
    const t = await openTray();
    const working = { kind: 'status', id: 'open', label: 'Transcribing', detail: '', tone: 'working', since_ms: null, enabled: true };
    const motion = () =>
      t.page.evaluate(() => [getComputedStyle(document.querySelector('.icon-loader')!).animationName, getComputedStyle(document.querySelector('.knob')!).transitionDuration]);
    await t.host.emit(t.page, 'quillo-tray-menu', menu([working, toggle('toggle:sounds', 'Start and stop sounds', true)]));
    expect(await motion()).toEqual(['spin', '0.12s']);
    await t.host.emit(t.page, 'quillo-tray-menu', menu([working, toggle('toggle:sounds', 'Start and stop sounds', true)], { reduced_motion: true }));
    expect(await motion()).toEqual(['none', '0s']);
  });

  it('loads outside the application without a shell and without errors', async () => {
    const { page, problems } = await harness.open('/desktop-tray.html', { foreignOrigin: true });
    expect(await page.locator('.menu-panel').isHidden()).toBe(true);
    expect(problems).toEqual([]);
  });

  it('ignores a payload without rows and keeps the theme colours a new theme leaves out', async () => {
    const t = await openTray();
    await t.host.emit(t.page, 'quillo-tray-menu', menu(readyMenu(null), { theme: LIGHT }));
    await t.measured();
    await t.host.emit(t.page, 'quillo-tray-menu', { theme: DARK, rows: 'none' });
    const colours = () =>
      t.page.evaluate(() => {
        const s = getComputedStyle(document.documentElement);
        return [s.getPropertyValue('--bg').trim(), s.getPropertyValue('--accent').trim(), s.colorScheme];
      });
    expect(await colours()).toEqual(['#ffffff', '#2f6fed', 'light']);
    await t.host.emit(t.page, 'quillo-tray-menu', menu([action('quit', 'Quit')], { theme: { kind: 'dark', bg: '#000000' } }));
    expect(await colours()).toEqual(['#000000', '#2f6fed', 'dark']);
    expect(await t.page.getByRole('menuitem').count()).toBe(1);
  });

  it.each([
    ['light', { theme: LIGHT, platform: 'linux' }, readyMenu(null), 'Preferences'],
    ['dark', { theme: DARK, platform: 'macos' }, readyMenu(null), 'Language'],
    [
      'hebrew',
      { theme: DARK, direction: 'rtl', platform: 'linux' },
      [
        { kind: 'status', id: 'open', label: 'Recording', detail: 'מיקרופון USB · רגיל', tone: 'recording', since_ms: null, enabled: true },
        ...readyMenu(null, '“שלום, please send the report to Dana before Friday and cc…”').slice(1),
      ],
      'Preferences',
    ],
  ])('looks right in %s, at the root and in a submenu (screenshots)', async (name, more, rows, open) => {
    const t = await openTray();
    await t.host.emit(t.page, 'quillo-tray-menu', menu(rows, more));
    // As the native side does: the window takes each measured size.
    const size = await t.measured();
    await t.page.setViewportSize(size);
    await t.page.getByRole('menuitem', { name: new RegExp(`^${open}`) }).hover();
    await t.page.screenshot({ path: join(ARTIFACTS_DIR, `tray-${name}.png`) });
    const box = await panelBox(t.page);
    expect(box.width + 28).toBeLessThanOrEqual(size.width);
    expect(box.height + 28).toBeLessThanOrEqual(size.height);
    await t.page.keyboard.press('direction' in more ? 'ArrowLeft' : 'ArrowRight');
    await t.page.setViewportSize(await t.measured());
    expect(await backTitle(t.page)).toBe(open);
    await t.page.screenshot({ path: join(ARTIFACTS_DIR, `tray-${name}-submenu.png`) });
    expect(t.problems).toEqual([]);
  });
});
