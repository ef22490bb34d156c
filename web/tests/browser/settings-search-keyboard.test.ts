// The settings search over every section, by keyboard alone: a row inside the Speech engine
// section's closed "Advanced" is found, opened, scrolled to and highlighted, and focus walks from
// the search field to it; then a shortcut is changed through the capture dialog without a pointer.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { envelope } from './fake-api';
import { Harness } from './harness';
import { callsOf, openSection, saved } from './settings-fixture';
import { ScriptedSetup } from './setup-fixture';

let harness: Harness;
beforeAll(async () => {
  harness = await Harness.start();
  new ScriptedSetup().install(harness.api);
  harness.api.routes.set('GET /api/v1/modes/local-models', () => envelope({ supported: true, models: [], cpu_available: true, gpu_available: false, requested: 'automatic', last_execution: null }));
});
afterAll(async () => harness?.close());

describe('settings search by keyboard', () => {
  it('reveals a row inside a closed disclosure of another section, and changes a shortcut through the capture dialog', async () => {
    const { page, host, settings, problems } = await openSection(harness, 'general', { host: (h) => h.handlers.set('shortcut_capture', () => ({ value: null })) });
    const field = settings.getByRole('searchbox', { name: 'Search settings' });
    await field.focus();
    await page.keyboard.type('Processor for speech recognition');
    const results = settings.getByRole('list', { name: 'Matching settings' });
    await results.getByRole('button', { name: /^Processor for speech recognition Speech engine/ }).waitFor();
    // Down to the first result (the one asked for comes first), and open it.
    await page.keyboard.press('ArrowDown');
    expect(await page.evaluate(() => document.activeElement?.querySelector('b')?.textContent)).toBe('Processor for speech recognition');
    await page.keyboard.press('Enter');

    const row = settings.locator('.setting-row', { hasText: 'Processor for speech recognition' });
    await expect.poll(() => row.evaluate((r) => r.classList.contains('search-hit'))).toBe(true);
    expect(await settings.locator('details.setup-advanced').evaluate((d) => (d as HTMLDetailsElement).open)).toBe(true);
    expect(new URLSearchParams(new URL(page.url()).search).get('settings')).toBe('engine');
    // The revealed row is on screen inside the settings window's scroller.
    const box = await row.boundingBox();
    const viewport = page.viewportSize();
    expect(box !== null && viewport !== null && box.y >= 0 && box.y + box.height <= viewport.height).toBe(true);
    // Tab walks on from the window to the revealed row's control.
    const processor = settings.getByRole('combobox', { name: 'Processor for speech recognition' });
    for (let i = 0; i < 60 && !(await processor.evaluate((e) => e === document.activeElement)); i++) await page.keyboard.press('Tab');
    expect(await processor.evaluate((e) => e === document.activeElement)).toBe(true);

    // A shortcut changed without a pointer: search, open, Tab to "Change…", capture a chord.
    await field.focus();
    await page.keyboard.press('Control+a');
    await page.keyboard.type('Record and stop dictation');
    await results.getByRole('button', { name: /^Record and stop dictation Shortcuts & pasting/ }).waitFor();
    await page.keyboard.press('Enter');
    const change = settings.locator('.setting-row', { hasText: 'Record and stop dictation' }).getByRole('button', { name: 'Change…' });
    await change.waitFor();
    for (let i = 0; i < 60 && !(await change.evaluate((e) => e === document.activeElement)); i++) await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    const capture = page.getByRole('dialog', { name: 'Set the record and stop shortcut' });
    await capture.waitFor();
    await expect.poll(() => callsOf(host, 'shortcut_capture').map((c) => c.args)).toEqual([{ active: true }]);
    await page.keyboard.down('Control');
    await page.keyboard.down('Alt');
    await page.keyboard.down('KeyR');
    await page.keyboard.up('KeyR');
    await page.keyboard.up('Alt');
    await page.keyboard.up('Control');
    await capture.waitFor({ state: 'detached' });
    await expect.poll(() => saved(host).at(-1)?.recording).toBe('Ctrl+Alt+R');
    expect(problems).toEqual([]);
  });
});
