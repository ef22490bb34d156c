// The main window's frame in Chromium, by role and visible text: the status chip, the palette and
// the window shortcuts by keyboard alone, the page's context menu, routing in the address, and the
// settings window with its search, reveal and focus cycle. Screenshots go to the artifacts folder.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ARTIFACTS_DIR, Harness, looked, type OpenOptions } from './harness';
import { openShell as openShellIn } from './shell-fixture';

let harness: Harness;
beforeAll(async () => {
  harness = await Harness.start();
  mkdirSync(ARTIFACTS_DIR, { recursive: true });
});
afterAll(async () => harness?.close());

// The shell with its session owner open.
const openShell = (path = '/', options: OpenOptions = {}) => openShellIn(harness, path, options);

const search = (page: Page) => new URL(page.url()).search;

describe('status chip', () => {
  it('moves from "Connecting…" to "Model not ready" on a fresh service', async () => {
    const { page } = await openShell();
    const chip = page.locator('.status-chip');
    await chip.filter({ hasText: 'Model not ready' }).waitFor();
    expect(await chip.getAttribute('title')).toBe('Model not ready · Recording still works, but nothing will be transcribed.');
    await chip.click();
    const popover = page.getByRole('dialog', { name: 'Status' });
    await expect(popover.getByRole('button', { name: 'Speech engine settings' }).evaluate((b) => b === document.activeElement)).resolves.toBe(true);
    await page.keyboard.press('Escape');
    await popover.waitFor({ state: 'detached' });
  });

  it('offers "Reconnect" while the service is offline, and checks again with it', async () => {
    const original = harness.api.routes.get('GET /api/v1/health')!;
    harness.api.routes.set('GET /api/v1/health', () => ({ status: 503, body: { status: 'starting' } }));
    try {
      const { page } = await openShell();
      await page.locator('.status-chip').filter({ hasText: 'Offline' }).click();
      harness.api.routes.set('GET /api/v1/health', original);
      await page.getByRole('dialog', { name: 'Status' }).getByRole('button', { name: 'Reconnect' }).click();
      await page.locator('.status-chip').filter({ hasText: 'Model not ready' }).waitFor();
    } finally {
      harness.api.routes.set('GET /api/v1/health', original);
    }
  });

  it('reads "Ready" with a configured cloud provider', async () => {
    const original = harness.api.routes.get('GET /api/v1/providers')!;
    harness.api.routes.set('GET /api/v1/providers', () => ({ status: 200, body: { providers: [{ id: 'openai', name: 'OpenAI', configured: true, available: true }] } }));
    try {
      const { page } = await openShell();
      await page.locator('.status-chip').filter({ hasText: 'Ready' }).waitFor();
      expect(await page.locator('.status-chip').getAttribute('title')).toBe('Ready · gpt-transcribe · OpenAI');
    } finally {
      harness.api.routes.set('GET /api/v1/providers', original);
    }
  });
});

describe('shell events', () => {
  it('open settings at the named section, else at the address\'s or "general"; a session event shows it on Home', async () => {
    const { page, host, problems } = await openShell('/?tab=statistics');
    const dialog = page.getByRole('dialog', { name: 'Settings' });
    // Repeated until the page listens: a payload that names nothing opens "general" each time.
    await expect.poll(() => host.emit(page, 'quillo-open-settings', null)).toBe(1);
    await dialog.getByRole('heading', { name: 'General' }).waitFor();
    expect(new URLSearchParams(search(page)).get('settings')).toBe('general');

    await host.emit(page, 'quillo-open-settings', 'models');
    await dialog.getByRole('heading', { name: 'Speech engine' }).waitFor();
    await page.waitForFunction(() => new URLSearchParams(location.search).get('settings') === 'engine');
    await host.emit(page, 'quillo-open-settings', { section: 'keys' });
    await dialog.getByRole('heading', { name: 'Speech engine' }).waitFor();
    expect(new URLSearchParams(search(page)).get('settings')).toBe('engine');

    const id = '0b6c0f3e-4a57-4d8e-9a43-5b1f6f2c7d10';
    expect(await host.emit(page, 'quillo-open-session', id)).toBe(1);
    await dialog.waitFor({ state: 'detached' });
    expect(search(page)).toBe(`?session=${id}`);
    expect(await page.getByRole('button', { name: 'Home' }).getAttribute('aria-current')).toBe('page');
    expect(problems).toEqual([]);
  });
});

describe('microphone section', () => {
  it('holds the microphone picker: lists the devices, saves a choice and shows a missing one as unavailable', async () => {
    const { page, host, problems } = await openShell();
    let list = { devices: [{ id: 'usb-1', label: 'USB Microphone' }, { id: 'hdmi-2', label: 'Monitor Microphone' }], selected_id: null as string | null, prefer_built_in: false };
    host.handlers.set('list_microphones', () => ({ value: list }));
    host.handlers.set('select_microphone', (args) => {
      list = { ...list, selected_id: typeof args.deviceId === 'string' ? args.deviceId : null };
      return { value: list };
    });
    await expect.poll(() => host.emit(page, 'quillo-open-settings', 'microphone')).toBe(1);
    const dialog = page.getByRole('dialog', { name: 'Settings' });
    await dialog.getByRole('heading', { name: 'Microphone & sound' }).waitFor();
    const device = dialog.getByRole('combobox', { name: 'Microphone device' });
    await device.getByRole('option', { name: 'USB Microphone' }).waitFor({ state: 'attached' });
    expect(await device.locator('option').allTextContents()).toEqual(['System default', 'USB Microphone', 'Monitor Microphone']);

    await device.selectOption('hdmi-2');
    const chosen = await host.nextCall('select_microphone');
    expect(chosen.args).toEqual({ deviceId: 'hdmi-2' });
    await expect.poll(() => device.inputValue()).toBe('hdmi-2');

    list = { ...list, devices: list.devices.filter((d) => d.id !== 'hdmi-2') };
    await dialog.getByRole('button', { name: 'Refresh microphones' }).click();
    await dialog.getByText('The selected microphone is unavailable. Reconnect it or choose another input before recording.').waitFor();
    expect(await device.locator('option:checked').textContent()).toBe('Selected microphone (unavailable)');
    expect(await dialog.getByRole('switch', { name: 'Skip Bluetooth headset microphones' }).isChecked()).toBe(false);
    expect(problems).toEqual([]);
  });
});

describe('keyboard only', () => {
  it('Ctrl+K, type, arrows and Enter run "Go to Statistics"; Ctrl+1 returns Home; Ctrl+, opens settings', async () => {
    const { page, problems } = await openShell();
    await page.keyboard.press('Control+k');
    const field = page.getByRole('combobox', { name: 'Search dictations, settings and actions' });
    await expect(field.evaluate((f) => f === document.activeElement)).resolves.toBe(true);
    await page.keyboard.type('go to');
    await page.getByRole('option', { name: /Go to Home/ }).waitFor();
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'main-palette.png') });
    await page.keyboard.press('ArrowDown');
    expect(await page.getByRole('option', { selected: true }).textContent()).toContain('Go to Statistics');
    await page.keyboard.press('Enter');
    await page.getByRole('dialog', { name: 'Search' }).waitFor({ state: 'detached' });
    expect(search(page)).toBe('?tab=statistics');
    expect(await page.getByRole('button', { name: 'Statistics' }).getAttribute('aria-current')).toBe('page');

    await page.keyboard.press('Control+1');
    await page.waitForFunction(() => location.search === '');
    expect(await page.getByRole('button', { name: 'Home' }).getAttribute('aria-current')).toBe('page');

    await page.keyboard.press('Control+Comma');
    await page.getByRole('dialog', { name: 'Settings' }).waitFor();
    expect(search(page)).toBe('?settings=general');
    expect(problems).toEqual([]);
  });

  it('shows what nothing matched', async () => {
    const { page } = await openShell();
    await page.keyboard.press('Control+k');
    await page.keyboard.type('zzqx');
    await page.getByText('Nothing matches “zzqx”.').waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('dialog', { name: 'Search' }).waitFor({ state: 'detached' });
  });
});

describe('context menu', () => {
  async function withFields(page: Page) {
    await page.evaluate(() => {
      const box = document.createElement('div');
      box.innerHTML =
        '<input type="text" aria-label="Name" value="Ada"><input type="checkbox" aria-label="Agree"><textarea aria-label="Notes" readonly>kept text</textarea>';
      document.getElementById('app-content')?.append(box);
    });
  }

  it('shows no menu on a checkbox, and Cut and Paste disabled on a read-only text area', async () => {
    const { page } = await openShell();
    await withFields(page);
    await page.getByRole('checkbox', { name: 'Agree' }).click({ button: 'right' });
    expect(await page.getByRole('menu').count()).toBe(0);
    await page.getByRole('textbox', { name: 'Notes' }).click({ button: 'right' });
    const menu = page.getByRole('menu');
    await menu.waitFor();
    const state = await menu.getByRole('menuitem').evaluateAll((items) => items.map((i) => [i.textContent, (i as HTMLButtonElement).disabled]));
    expect(state).toEqual([
      ['CutCtrl+X', true],
      ['CopyCtrl+C', true],
      ['PasteCtrl+V', true],
      ['Select allCtrl+A', false],
    ]);
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
  });

  it('opens the text-field menu with the context-menu key; ArrowUp wraps to the last item', async () => {
    const { page } = await openShell();
    await withFields(page);
    const name = page.getByRole('textbox', { name: 'Name' });
    await name.focus();
    await page.keyboard.press('ContextMenu');
    const menu = page.getByRole('menu');
    await menu.waitFor();
    // Nothing selected: Paste is the first enabled item and has focus.
    await page.waitForFunction(() => document.activeElement?.textContent === 'PasteCtrl+V');
    await page.keyboard.press('ArrowUp');
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Select allCtrl+A');
    await page.keyboard.press('Enter');
    await menu.waitFor({ state: 'detached' });
    expect(await name.evaluate((f) => [(f as HTMLInputElement).selectionStart, (f as HTMLInputElement).selectionEnd, f === document.activeElement])).toEqual([0, 3, true]);
  });
});

describe('routing', () => {
  it('going back re-reads every key without a reload', async () => {
    const { page } = await openShell('/?tab=dictionary');
    expect(await page.getByRole('button', { name: 'Dictionary' }).getAttribute('aria-current')).toBe('page');
    await page.evaluate(() => ((window as unknown as { loadedOnce: boolean }).loadedOnce = true));
    await page.evaluate(() => {
      history.pushState(null, '', '/?tab=statistics&settings=about');
      window.dispatchEvent(new Event('quillo:urlchange'));
    });
    await page.getByRole('dialog', { name: 'Settings' }).waitFor();
    await page.goBack();
    await page.getByRole('dialog', { name: 'Settings' }).waitFor({ state: 'detached' });
    expect(await page.getByRole('button', { name: 'Dictionary' }).getAttribute('aria-current')).toBe('page');
    expect(await page.evaluate(() => (window as unknown as { loadedOnce?: boolean }).loadedOnce)).toBe(true);
  });
});

describe('settings window', () => {
  it('shows "Speech engine" for ?settings=models and rewrites the address to engine', async () => {
    const { page } = await openShell('/?settings=models');
    const dialog = page.getByRole('dialog', { name: 'Settings' });
    await dialog.getByRole('heading', { name: 'Speech engine' }).waitFor();
    await page.waitForFunction(() => location.search === '?settings=engine');
  });

  it('rewrites an unknown section to general', async () => {
    const { page } = await openShell('/?settings=nowhere&tab=statistics');
    await page.getByRole('dialog', { name: 'Settings' }).getByRole('heading', { name: 'General' }).waitFor();
    await page.waitForFunction(() => new URLSearchParams(location.search).get('settings') === 'general');
    expect(new URLSearchParams(search(page)).get('tab')).toBe('statistics');
  });

  it('opens a palette setting with the palette query as its search', async () => {
    const { page } = await openShell();
    await page.keyboard.press('Control+k');
    await page.keyboard.type('theme');
    await page.getByRole('option', { name: /Theme/ }).click();
    await page.getByRole('dialog', { name: 'Settings' }).waitFor();
    expect(await page.getByRole('searchbox', { name: 'Search settings' }).inputValue()).toBe('theme');
    await page.getByRole('list', { name: 'Matching settings' }).waitFor();
    expect(new URLSearchParams(search(page)).get('settings')).toBe('appearance');
  });

  it('cycles focus both ways, and a press that starts inside and ends on the backdrop does not close', async () => {
    const { page } = await openShell('/?settings=general');
    const dialog = page.getByRole('dialog', { name: 'Settings' });
    await dialog.waitFor();
    const active = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent);
    await page.getByRole('searchbox', { name: 'Search settings' }).focus();
    // Backwards from the first element wraps to the window's last enabled, visible one (the open
    // section's last control, or "Close settings" when the section has none).
    const last = await page.evaluate(() => {
      const all = [...document.querySelectorAll<HTMLElement>('[role="dialog"][aria-label="Settings"] :is(button, input, select, textarea, [tabindex]:not([tabindex="-1"]))')];
      const usable = all.filter((e) => !(e as HTMLButtonElement).disabled && e.getClientRects().length > 0 && e.tabIndex >= 0);
      const end = usable.at(-1);
      return end?.getAttribute('aria-label') ?? end?.textContent ?? null;
    });
    expect(last).not.toBeNull();
    await page.keyboard.press('Shift+Tab');
    expect(await active()).toBe(last);
    await page.keyboard.press('Tab');
    expect(await active()).toBe('Search settings');

    const inside = await dialog.boundingBox();
    if (inside === null) throw new Error('no dialog box');
    await page.mouse.move(inside.x + 40, inside.y + 200);
    await page.mouse.down();
    await page.mouse.move(4, 4);
    await page.mouse.up();
    await expect(dialog.isVisible()).resolves.toBe(true);
    await page.mouse.click(4, 4);
    await dialog.waitFor({ state: 'detached' });
    expect(search(page)).toBe('');
  });

  it('opens, scrolls to and highlights a search result inside a closed disclosure', async () => {
    const { page } = await openShell('/?settings=general', { viewport: { width: 900, height: 600 } });
    // A fixture section: every mount of the general section gets a long body with the row inside
    // a closed disclosure at its end.
    await page.evaluate(() => {
      const fixture = (section: Element) => {
        if (section.querySelector('.fixture')) return;
        const box = document.createElement('div');
        box.className = 'fixture';
        box.innerHTML = `${'<p>Filler paragraph for scrolling.</p>'.repeat(40)}<details><summary>Advanced</summary><div class="setting-row"><div class="setting-text"><b>Fixture spelling</b><p>Checks the axolotl words.</p></div><div class="setting-control"></div></div></details>`;
        section.append(box);
      };
      const apply = () => document.querySelectorAll('[data-section="general"]').forEach(fixture);
      new MutationObserver(apply).observe(document.body, { childList: true, subtree: true });
      apply();
    });
    await page.getByRole('searchbox', { name: 'Search settings' }).fill('axolotl');
    const results = page.getByRole('list', { name: 'Matching settings' });
    await results.getByRole('button', { name: /Fixture spelling/ }).waitFor();
    await page.getByRole('status').filter({ hasText: '1 setting found' }).waitFor({ state: 'attached' });
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'main-settings-search.png') });
    await page.keyboard.press('Enter');
    const row = page.locator('.setting-row', { hasText: 'Fixture spelling' });
    await page.waitForFunction(() => document.querySelector('.search-hit')?.textContent?.includes('Fixture spelling') === true);
    expect(await page.locator('details').evaluate((d) => (d as HTMLDetailsElement).open)).toBe(true);
    expect(await row.isVisible()).toBe(true);
    const box = await row.boundingBox();
    expect(box !== null && box.y > 0 && box.y + box.height < 600).toBe(true);
    expect(await page.getByRole('searchbox', { name: 'Search settings' }).inputValue()).toBe('');
  });

  it('Escape in the search field clears it first, then closes', async () => {
    const { page } = await openShell('/?settings=about');
    const field = page.getByRole('searchbox', { name: 'Search settings' });
    await field.fill('theme');
    await page.getByRole('heading', { name: 'Search' }).waitFor();
    await page.keyboard.press('Escape');
    expect(await field.inputValue()).toBe('');
    await expect(page.getByRole('dialog', { name: 'Settings' }).isVisible()).resolves.toBe(true);
    await page.keyboard.press('Escape');
    await page.getByRole('dialog', { name: 'Settings' }).waitFor({ state: 'detached' });
  });
});

looked('The shell and settings, looked at', () => {
  it.each([
    ['paper', 'en'],
    ['dark', 'en'],
    ['paper', 'he'],
  ])('the shell and settings in %s, interface %s', async (theme, language) => {
    const restore = language === 'he' ? harness.api.interfaceLanguage('he') : () => {};
    try {
      const { page } = await openShell('/', { theme });
      await page.locator('.status-chip').filter({ hasText: 'Model not ready' }).waitFor();
      if (language === 'he') await page.waitForFunction(() => document.documentElement.dir === 'rtl' && document.documentElement.lang === 'he');
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: join(ARTIFACTS_DIR, `main-shell-${theme}-${language}.png`) });
      await page.keyboard.press('Control+Comma');
      await page.getByRole('searchbox', { name: 'Search settings' }).fill('key');
      await page.getByRole('list', { name: 'Matching settings' }).waitFor();
      await page.screenshot({ path: join(ARTIFACTS_DIR, `main-settings-${theme}-${language}.png`) });
    } finally {
      restore();
    }
  });
});
