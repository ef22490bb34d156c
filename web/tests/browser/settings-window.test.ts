// The settings window as a layer over a Home that has enough history to scroll, in Chromium: the
// wheel turned over the window's panes and over its backdrop never moves what lies behind it.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { ARTIFACTS_DIR, Harness } from './harness';
import { openSection } from './settings-fixture';

let harness: Harness;
beforeAll(async () => {
  harness = await Harness.start();
  mkdirSync(ARTIFACTS_DIR, { recursive: true });
});
afterEach(async () => harness?.closePages());
afterAll(async () => harness?.close());

const OPTIONS = {
  selection: { provider: 'openai', model: 'gpt-4o-transcribe' },
  input_language: 'en',
  output_language: { mode: 'preserve' },
  vocabulary: { hints: [], corrections: [], snippets: [] },
  cleanup: { mode: 'off' },
};

// Forty finished dictations, a minute apart: far more rows than the window holds.
function history() {
  const now = Date.now();
  const ids = Array.from({ length: 40 }, (_, i) => ({ i, recording: `aaaaaaaa-0000-4000-8000-${String(i).padStart(12, '0')}`, job: `bbbbbbbb-0000-4000-8000-${String(i).padStart(12, '0')}`, at: now - i * 60_000 }));
  return {
    recordings: ids.map((r) => ({ id: r.recording, created_at_ms: r.at, input_language: 'en', duration_ms: 1500, byte_length: 24_044, mime_type: 'audio/wav', capture_state: 'complete', chunk_count: 1, sample_rate: 8000, channels: 1 })),
    attempts: ids.map((r) => ({
      id: r.recording,
      request: { recording_id: r.recording, idempotency_key: r.job, options: OPTIONS },
      job: { id: r.job, created_at_ms: r.at, status: { state: 'succeeded', result: { transcript: { raw_text: `Dictation number ${r.i} with a few words in it.`, input_language: 'en', selection: OPTIONS.selection, execution_location: 'cloud' }, cleanup: { state: 'off' } } } },
      history: [],
    })),
  };
}

// Where every scroller outside the settings layer stands, the document's included.
const behind = (page: Page) =>
  page.evaluate(() => {
    const layer = document.querySelector('.settings-backdrop');
    const scrollers = [...new Set([document.scrollingElement, ...document.querySelectorAll('*')])].filter(
      (e): e is Element => e !== null && !layer?.contains(e) && e.scrollHeight > e.clientHeight + 1 && (e === document.scrollingElement || /auto|scroll/.test(getComputedStyle(e).overflowY)),
    );
    return scrollers.map((e) => `${e.className || e.tagName}:${Math.round(e.scrollTop)}`);
  });

describe('Settings window over a long Home', () => {
  it('keeps the wheel inside the window: its panes scroll to their ends and the page behind stays', async () => {
    const { recordings, attempts } = history();
    const { page, settings } = await openSection(
      harness,
      'shortcuts',
      {
        host: (host) => {
          host.handlers.set('capture_list', () => ({ value: recordings }));
          host.handlers.set('saved_attempts', () => ({ value: attempts }));
        },
      },
      { viewport: { width: 1100, height: 700 } },
    );
    await page.locator('.home-row-hit').nth(30).waitFor({ state: 'attached' });
    const before = await behind(page);
    // Something behind must be able to scroll, or the check proves nothing.
    expect(before.length).toBeGreaterThan(0);

    const panel = settings.locator('.settings-panel');
    await expect.poll(() => panel.evaluate((e) => e.scrollHeight > e.clientHeight)).toBe(true);
    const box = (await panel.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    const atEnd = () => panel.evaluate((e) => Math.ceil(e.scrollTop + e.clientHeight) >= e.scrollHeight);
    await expect.poll(async () => {
      await page.mouse.wheel(0, 600);
      return atEnd();
    }).toBe(true);
    // Past the end, and over the rail and the backdrop.
    for (let i = 0; i < 5; i++) await page.mouse.wheel(0, 600);
    const rail = (await settings.locator('.settings-rail').boundingBox())!;
    await page.mouse.move(rail.x + rail.width / 2, rail.y + rail.height - 20);
    for (let i = 0; i < 5; i++) await page.mouse.wheel(0, 600);
    await page.mouse.move(8, 350);
    for (let i = 0; i < 5; i++) await page.mouse.wheel(0, 600);
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    for (let i = 0; i < 5; i++) await page.mouse.wheel(0, -600);
    // Wheel events are handled asynchronously: the panel back at its top shows they all arrived.
    await expect.poll(() => panel.evaluate((e) => e.scrollTop)).toBe(0);
    expect(await behind(page)).toEqual(before);
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'settings-over-long-home.png') });
  });
});
