// The settings sections that edit the desktop preferences and system options, in Chromium against
// the scripted shell: the floating panel's batched saves, colour presets and live preview frame,
// the system option switches, and the appearance gallery. Timing goes through the page clock.
import { mkdirSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { ARTIFACTS_DIR, Harness, pauseSoon } from './harness';
import { callsOf, openSection, PREFERENCES, saved } from './settings-fixture';

let harness: Harness;
beforeAll(async () => {
  harness = await Harness.start();
  mkdirSync(ARTIFACTS_DIR, { recursive: true });
});
afterEach(async () => harness?.closePages());
afterAll(async () => harness?.close());

const previewMessages = (page: Page) => {
  const frame = page.frames().find((f) => f.url().includes('desktop-overlay'));
  return frame ? frame.evaluate(() => (window as unknown as { __previewMessages: { name: string; payload: { kind?: string } }[] }).__previewMessages) : Promise.resolve([]);
};

describe('Floating panel section', () => {
  it('sends one save 150 ms after the last quick move of the size slider, with the newest size', async () => {
    const { page, host, settings, problems } = await openSection(harness, 'panel', {}, { clock: true });
    const slider = settings.getByRole('slider', { name: 'Panel size' });
    await slider.waitFor();
    await pauseSoon(page, 2000);
    await page.clock.runFor(200);
    await slider.focus();
    for (let i = 0; i < 4; i++) {
      await slider.press('ArrowRight');
      await page.clock.runFor(60);
    }
    await expect.poll(() => settings.getByText('120%', { exact: true }).count()).toBe(1);
    await page.clock.runFor(88);
    expect(saved(host)).toEqual([]);
    await page.clock.runFor(2);
    await expect.poll(() => saved(host).length).toBe(1);
    expect(saved(host)[0]).toEqual({ ...PREFERENCES, scale: 1.2 });
    await page.clock.runFor(1000);
    expect(saved(host)).toHaveLength(1);
    expect(problems).toEqual([]);
  });

  it('keeps a preset pair in the custom editor without saving, ignores five hex digits and saves six lower-cased', async () => {
    const dracula = { background: '#282A36', wave: '#BD93F9' };
    const { page, host, settings } = await openSection(harness, 'panel', { preferences: { ...PREFERENCES, panel_colors: dracula } }, { clock: true });
    const colours = settings.getByRole('group', { name: 'Colours' });
    await expect.poll(() => colours.getByRole('button', { name: 'Dracula' }).getAttribute('aria-pressed')).toBe('true');
    await pauseSoon(page, 2000);
    await colours.getByRole('button', { name: 'Custom' }).click();
    expect(await colours.getByRole('button', { name: 'Custom' }).getAttribute('aria-pressed')).toBe('true');
    const background = settings.getByRole('textbox', { name: 'Panel background' });
    expect(await background.inputValue()).toBe('#282A36');
    await page.clock.runFor(1000);
    expect(saved(host)).toEqual([]);

    await background.fill('#10203');
    await page.clock.runFor(1000);
    expect(saved(host)).toEqual([]);
    await background.fill('#10203F');
    await page.clock.runFor(149);
    expect(saved(host)).toEqual([]);
    await page.clock.runFor(1);
    await expect.poll(() => saved(host).length).toBe(1);
    expect(saved(host)[0]?.panel_colors).toEqual({ background: '#10203f', wave: '#BD93F9' });

    // A preset saves at once and closes the editor.
    await colours.getByRole('button', { name: 'Match theme' }).click();
    await expect.poll(() => saved(host).length).toBe(2);
    expect(saved(host)[1]?.panel_colors).toBeNull();
    expect(await background.count()).toBe(0);
  });

  it('plays the demonstration in the preview frame under the pages’ policy, and stops it with "Never"', async () => {
    const { page, host, settings, problems } = await openSection(harness, 'panel');
    await settings.getByText('Actual size. A demonstration that repeats listening, transcribing and done; it does not use your microphone.').waitFor();
    const frame = page.locator('iframe[title="Floating panel preview"]');
    expect(await frame.getAttribute('aria-hidden')).toBe('true');
    expect(await frame.getAttribute('tabindex')).toBe('-1');
    await expect.poll(async () => (await previewMessages(page)).filter((m) => m.payload?.kind === 'level').length).toBeGreaterThan(3);
    const names = new Set((await previewMessages(page)).map((m) => m.name));
    expect(names).toEqual(new Set(['quillo-theme', 'quillo-preferences', 'quillo-session']));

    await settings.getByRole('group', { name: 'When to show the panel' }).getByRole('button', { name: 'Never' }).click();
    await settings.getByText('The panel is turned off.').waitFor();
    expect(await frame.count()).toBe(0);
    await expect.poll(() => saved(host).at(-1)?.visibility).toBe('off');
    // Only the visibility choice stays usable.
    expect(await settings.getByRole('slider', { name: 'Panel size' }).isDisabled()).toBe(true);
    expect(await settings.getByRole('button', { name: 'Dracula' }).isDisabled()).toBe(true);
    const counted = await page.evaluate(() => document.querySelectorAll('iframe').length);
    expect(counted).toBe(0);
    expect(problems).toEqual([]);
  });
  // The frame is the real panel page in its preview mode: the settings' messages must reach its
  // listeners through the pages' policy and move the pill through the whole demonstration.
  it('moves the preview frame’s pill through listening with moving bars, transcribing and done', async () => {
    const { page, settings, problems } = await openSection(harness, 'panel');
    await settings.getByText('Actual size. A demonstration that repeats listening, transcribing and done; it does not use your microphone.').waitFor();
    await expect.poll(() => page.frames().some((f) => f.url().includes('desktop-overlay.html?preview'))).toBe(true);
    const frame = page.frames().find((f) => f.url().includes('desktop-overlay.html?preview'))!;
    await frame.waitForLoadState('load');
    await frame.evaluate(() => {
      const w = window as unknown as { __states: string[]; __tallest: number };
      w.__states = [document.documentElement.dataset.state ?? ''];
      w.__tallest = 0;
      new MutationObserver(() => {
        const state = document.documentElement.dataset.state ?? '';
        if (w.__states.at(-1) !== state) w.__states.push(state);
        const middle = document.querySelectorAll<HTMLElement>('.bars i')[5];
        if (state === 'capturing' && middle) w.__tallest = Math.max(w.__tallest, parseFloat(middle.style.height));
      }).observe(document.documentElement, { attributes: true, subtree: true, attributeFilter: ['data-state', 'style'] });
    });
    const seen = () => frame.evaluate(() => (window as unknown as { __states: string[] }).__states);
    // A whole cycle is 5.2 s; two cycles' time covers any start phase on a loaded machine.
    await expect.poll(async () => (await seen()).join(' ')).toMatch(/capturing transcribing success( idle)?.*capturing/);
    // Synthesised levels lift the middle bar above its 4 px rest.
    expect(await frame.evaluate(() => (window as unknown as { __tallest: number }).__tallest)).toBeGreaterThan(4);
    const looks = await frame.evaluate(() => ({
      scheme: document.documentElement.style.colorScheme,
      tabbable: Array.from(document.querySelectorAll<HTMLButtonElement>('[data-action]')).filter((b) => b.tabIndex !== -1).length,
    }));
    expect(looks).toEqual({ scheme: 'normal', tabbable: 0 });
    await expect.poll(() => frame.evaluate(() => document.documentElement.dataset.state)).toBe('capturing');
    await page.locator('.panel-preview').screenshot({ path: `${ARTIFACTS_DIR}/settings-panel-preview-listening.png` });
    expect(problems).toEqual([]);
  });
});

describe('System options', () => {
  it('turning launch at login on sends the change with freshly read sounds and ducking', async () => {
    const { host, settings, system, problems } = await openSection(harness, 'general');
    const launch = settings.getByRole('switch', { name: 'Launch Pellwick Ziduvid at login' });
    await expect.poll(() => launch.isEnabled()).toBe(true);
    // Changed elsewhere after the section read them.
    system.current = { launch_at_login: false, sounds: false, duck_audio: true };
    await launch.click();
    await expect.poll(() => callsOf(host, 'system_settings_save').length).toBe(1);
    expect(callsOf(host, 'system_settings_save')[0]?.args).toEqual({ settings: { launch_at_login: true, sounds: false, duck_audio: true }, changed: 'launch_at_login' });
    await expect.poll(() => launch.getAttribute('aria-checked')).toBe('true');
    expect(problems).toEqual([]);
  });

  it('shows the sound switch and a refused save’s sentence, ending in what is in force', async () => {
    const { page, host, settings } = await openSection(harness, 'microphone');
    host.handlers.set('system_settings_save', () => ({ refuse: 'Sounds cannot be changed right now.' }));
    const sounds = settings.getByRole('switch', { name: 'Dictation and notification sounds' });
    await expect.poll(() => sounds.getAttribute('aria-checked')).toBe('true');
    await page.screenshot({ path: `${ARTIFACTS_DIR}/settings-microphone.png` });
    await sounds.click();
    await settings.getByText('Sounds cannot be changed right now.').waitFor();
    await expect.poll(() => sounds.getAttribute('aria-checked')).toBe('true');
    expect(await settings.getByRole('switch', { name: 'Reduce other audio while dictating' }).isDisabled()).toBe(true);
  });
});

describe('Shortcuts and appearance', () => {
  it('shows the stored chords in Linux key names, the fn default as the keys that record with it', async () => {
    const { page, host, settings, problems } = await openSection(harness, 'shortcuts');
    const record = settings.getByRole('img', { name: 'Ctrl+Shift+F9' });
    await record.waitFor();
    expect(await record.locator('kbd').allTextContents()).toEqual(['Ctrl', 'Shift', 'F9']);
    expect(await settings.getByRole('img', { name: 'Ctrl+Shift+F10' }).locator('kbd').allTextContents()).toEqual(['Ctrl', 'Shift', 'F10']);
    await settings.getByText('The keyboard hook is active. The shortcut is listening.').waitFor();
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: `${ARTIFACTS_DIR}/settings-shortcuts-linux.png` });
    await settings.getByRole('region', { name: 'Accessibility for dictation and paste' }).scrollIntoViewIfNeeded();
    await page.screenshot({ path: `${ARTIFACTS_DIR}/settings-shortcuts-linux-notice.png` });
    const text = (await settings.textContent()) ?? '';
    for (const mac of ['⌘', '⌥', '⌃', '⇧', 'macOS', 'System Settings', 'menu bar']) expect(text).not.toContain(mac);
    expect(await settings.getByRole('button', { name: 'Open Accessibility settings' }).count()).toBe(0);

    await settings.getByRole('button', { name: 'Change…' }).first().click();
    const dialog = page.getByRole('dialog', { name: 'Set the record and stop shortcut' });
    await dialog.getByText('Release to save. Currently Ctrl+Shift+F9.').waitFor();
    await dialog.getByText('A PC keyboard sends no fn to this desktop: press Ctrl, Alt, Shift or Super with a key, or two of them alone.').waitFor();
    expect(await dialog.getByRole('button', { name: 'Use fn' }).count()).toBe(0);
    await page.keyboard.down('Meta');
    await dialog.locator('.capture-slot kbd').filter({ hasText: 'Super' }).waitFor();
    await dialog.getByRole('alert').filter({ hasText: 'Use at least two modifiers, or one with a key. A bare Super or Alt cannot be a shortcut.' }).waitFor();
    await page.keyboard.up('Meta');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    expect(saved(host)).toEqual([]);
    expect(problems).toEqual([]);
  });

  it('keeps each choice of "Where the text goes" on one line at the window\'s default size', async () => {
    const { page, settings, problems } = await openSection(harness, 'shortcuts', {}, { viewport: { width: 1120, height: 800 } });
    const choices = settings.getByRole('group', { name: 'Where the text goes' }).getByRole('button');
    await choices.first().waitFor();
    // The label's line boxes, counted by their tops.
    const lines = (e: Element) => {
      const range = document.createRange();
      range.selectNodeContents(e);
      return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
    };
    for (const name of ['Where I stop', 'Where I started']) expect(await choices.filter({ hasText: name }).evaluate(lines)).toBe(1);
    // Nothing of the label is cut off: the button is as wide as its text.
    expect(await choices.filter({ hasText: 'Where I started' }).evaluate((e) => e.scrollWidth <= e.clientWidth)).toBe(true);
    await page.screenshot({ path: `${ARTIFACTS_DIR}/settings-shortcuts-where.png` });
    expect(problems).toEqual([]);
  });

  it('saves the whole preferences with one field changed, and chooses a theme from the gallery', async () => {
    const { page, host, settings, problems } = await openSection(harness, 'shortcuts');
    await settings.getByRole('group', { name: 'Where the text goes' }).getByRole('button', { name: 'Where I started' }).click();
    await expect.poll(() => saved(host).length).toBe(1);
    expect(saved(host)[0]).toEqual({ ...PREFERENCES, paste_into: 'start' });
    await settings.getByText('Into the window you started dictating in', { exact: false }).waitFor();

    await page.getByRole('navigation', { name: 'Settings sections' }).getByRole('button', { name: /^Appearance/ }).click();
    await settings.getByRole('group', { name: 'Theme kind' }).getByRole('button', { name: 'Dark' }).click();
    const search = settings.getByRole('searchbox', { name: 'Search themes' });
    await search.fill('no such theme');
    await settings.getByText('No theme matches “no such theme”.').waitFor();
    await search.fill('');
    const cards = settings.locator('.theme-card');
    const first = cards.first();
    const name = (await first.locator('b').textContent()) ?? '';
    await first.click();
    await expect.poll(() => first.getAttribute('aria-pressed')).toBe('true');
    expect(await page.evaluate(() => document.documentElement.dataset.themeKind)).toBe('dark');
    await expect.poll(() => settings.locator('.settings-badge').first().textContent()).toBe(name);
    expect(problems).toEqual([]);
  });
});
