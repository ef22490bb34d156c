import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Harness } from './harness';

let harness: Harness;
beforeAll(async () => {
  harness = await Harness.start();
});
afterAll(async () => harness?.close());

const rootStyle = (property: string) => getComputedStyle(document.documentElement).getPropertyValue(property).trim();

describe('main page', () => {
  it('draws the frame in the stored theme and records it for sync', async () => {
    const { page, host, problems } = await harness.open('/', { theme: 'nord' });
    await expect(page.title()).resolves.toBe('Pellwick Ziduvid');
    await page.getByRole('heading', { name: 'Pellwick Ziduvid' }).waitFor();
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe('nord');
    expect(await page.evaluate(rootStyle, '--bg')).toBe('#242933');
    expect(await page.locator('meta[name="theme-color"]').getAttribute('content')).toBe('#242933');
    expect(await page.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe('rgb(36, 41, 51)');
    // No theme in the synchronised status, so the page records its own.
    const recorded = await host.nextCall('portable_theme');
    expect(recorded.args).toEqual({ id: 'nord', kind: 'dark' });
    expect(problems).toEqual([]);
  });

  it('takes a synchronised theme of the other kind when sync applies changes', async () => {
    const { page, host } = await harness.open('/', { theme: 'light' });
    await host.nextCall('portable_theme');
    host.handlers.set('portable_status', () => ({ value: { theme: { id: 'tokyo-night', kind: 'dark' } } }));
    expect(await host.emit(page, 'quillo-sync', { kind: 'applied' })).toBe(1);
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'tokyo-night');
    expect(await page.evaluate(() => localStorage.getItem('quillo-theme'))).toBe('tokyo-night');
  });

  it('shows the default theme with an unknown stored id and leaves the stored id alone', async () => {
    const { page } = await harness.open('/', { theme: 'retired' });
    await page.getByRole('heading', { name: 'Pellwick Ziduvid' }).waitFor();
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe('paper');
    expect(await page.evaluate(() => localStorage.getItem('quillo-theme'))).toBe('retired');
  });

  it('outside the desktop draws the page without calling the native side', async () => {
    const { page, host, problems } = await harness.open('/index.html?tab=home#x', { foreignOrigin: true });
    await page.getByRole('heading', { name: 'Pellwick Ziduvid' }).waitFor();
    expect(host.calls).toEqual([]);
    expect(problems).toEqual([]);
  });

  it('loads the interface and reading faces from its own assets', async () => {
    const { page, problems } = await harness.open('/');
    await page.evaluate(async () => {
      const p = document.createElement('p');
      p.className = 'reading';
      p.textContent = 'שלום עולם';
      document.getElementById('app-content')?.append(p);
      await document.fonts.ready;
    });
    const loaded = await page.evaluate(async () => [
      (await document.fonts.load('400 14px Inter', 'Hello')).length,
      (await document.fonts.load('400 16px Assistant', 'שלום')).length,
    ]);
    expect(loaded).toEqual([1, 1]);
    // Read from the page's own resource timing: a face may have been fetched while the page was
    // still loading, before any listener here could see the request.
    const fonts = await page.evaluate(() =>
      performance
        .getEntriesByType('resource')
        .map((entry) => new URL(entry.name).pathname)
        .filter((path) => /\.woff2?$/.test(path)),
    );
    expect(fonts.some((f) => /^\/assets\/inter-latin-400-normal-[\w-]{8}\.woff2$/.test(f))).toBe(true);
    expect(fonts.some((f) => /^\/assets\/assistant-hebrew-400-normal-[\w-]{8}\.woff2$/.test(f))).toBe(true);
    expect(problems).toEqual([]);
  });
});

describe('style marks', () => {
  it('switches elevation with the theme kind and stops all but stepped motion when reduced', async () => {
    const { page } = await harness.open('/', { theme: 'dracula' });
    await page.getByRole('heading', { name: 'Pellwick Ziduvid' }).waitFor();
    const shadow = await page.evaluate(() => {
      const probe = document.createElement('div');
      probe.style.boxShadow = 'var(--e2)';
      document.body.append(probe);
      return getComputedStyle(probe).boxShadow;
    });
    expect(shadow).toMatch(/inset/);
    expect(shadow).toMatch(/0px 14px 34px -10px/);

    const motion = await page.evaluate(() => {
      const style = document.createElement('style');
      style.textContent = '@keyframes spin { to { transform: rotate(1turn); } } .spin { animation: spin 1s linear infinite; transition: opacity 1s; }';
      document.head.append(style);
      const plain = document.createElement('div');
      plain.className = 'spin';
      const stepped = document.createElement('div');
      stepped.className = 'spin stepped-motion';
      document.body.append(plain, stepped);
      document.documentElement.dataset.motion = 'reduced';
      const p = getComputedStyle(plain);
      const s = getComputedStyle(stepped);
      return {
        plain: [p.animationName, p.transitionDuration],
        stepped: [s.animationName, s.animationDuration, s.animationTimingFunction],
        d2: getComputedStyle(document.documentElement).getPropertyValue('--d2').trim(),
      };
    });
    expect(motion).toMatchObject({ plain: ['none', '0s'], stepped: ['spin', '1.6s', 'steps(8)'] });
    expect(parseFloat(motion.d2)).toBe(0);
  });
});

describe('tray menu page', () => {
  it('is a hidden menu named for the product that follows the published theme', async () => {
    const { page, host, problems } = await harness.open('/desktop-tray');
    await expect(page.title()).resolves.toBe('Menu');
    const menu = page.getByRole('menu', { name: 'Pellwick Ziduvid', includeHidden: true });
    expect(await menu.isHidden()).toBe(true);
    const theme = { kind: 'dark', bg: '#181d26', border: '#ffffff26', text: '#e7eaf0', text_muted: '#9aa3b2', accent: '#4c8dff', accent_text: '#ffffff', surface: '#ffffff0f', danger: '#f0596b' };
    expect(await host.emit(page, 'quillo-tray-menu', { rows: [], theme, direction: 'ltr', platform: 'macos' })).toBe(1);
    expect(await page.evaluate(rootStyle, '--bg')).toBe('#181d26');
    expect(await page.evaluate(() => document.documentElement.dataset.themeKind)).toBe('dark');
    expect(problems).toEqual([]);
  });
});

describe('floating panel page', () => {
  it('holds the status section with six hidden controls and follows the theme record', async () => {
    const { page, host, problems } = await harness.open('/desktop-overlay.html');
    await expect(page.title()).resolves.toBe('Recording');
    await page.getByRole('region', { name: 'Dictation status' }).waitFor();
    const controls = page.getByRole('group', { name: 'Dictation controls' }).getByRole('button', { includeHidden: true });
    expect(await controls.count()).toBe(6);
    expect(await page.getByRole('button', { name: 'Open Pellwick Ziduvid', includeHidden: true }).isHidden()).toBe(true);
    await host.emit(page, 'quillo-theme', { kind: 'light', bg: 'not-checked-here' });
    // The panel's own fallback accent, white (as the build writes it), stays.
    expect(await page.evaluate(rootStyle, '--accent')).toBe('#fff');
    const theme = { kind: 'light', bg: '#ffffff', border: '#00000030', text: '#1c2230', text_muted: '#5a6373', accent: '#2f6fed', accent_text: '#ffffff', surface: '#00000010', danger: '#d1242f' };
    await host.emit(page, 'quillo-theme', { ...theme, accent: 12 });
    expect(await page.evaluate(rootStyle, '--accent')).toBe('#fff');
    await host.emit(page, 'quillo-theme', theme);
    expect(await page.evaluate(rootStyle, '--accent')).toBe('#2f6fed');
    expect(problems).toEqual([]);
  });
});
