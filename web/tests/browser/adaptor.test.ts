// The main window against the real API routes, through the page adaptor: a fresh data folder with
// nothing selected or installed, and the OpenAI stand-in whose key the service holds. The native
// shell stays the scripted fake.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Harness } from './harness';
import { openShell } from './shell-fixture';
import { call } from './service-calls';

let harness: Harness;
beforeAll(async () => {
  harness = await Harness.start({ backend: 'adaptor' });
});
afterAll(async () => harness?.close());

// Records every title the status chip shows, from the document's first node on.
function recordChipTitles(): void {
  const seen: string[] = [];
  (window as unknown as { chipTitles: string[] }).chipTitles = seen;
  new MutationObserver(() => {
    const title = document.querySelector('.status-chip')?.getAttribute('title');
    if (title && seen[seen.length - 1] !== title) seen.push(title);
  }).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
}

const chipTitles = (page: Page) => page.evaluate(() => (window as unknown as { chipTitles: string[] }).chipTitles);

describe('status chip on the real routes', () => {
  it('moves from "Connecting…" to "Model not ready" on a fresh folder, and to "Ready" once a keyed cloud model is saved', async () => {
    const { page, problems } = await openShell(harness, '/', { beforeLoad: recordChipTitles });
    const chip = page.locator('.status-chip');
    await chip.filter({ hasText: 'Model not ready' }).waitFor();
    expect(await chip.getAttribute('title')).toBe('Model not ready · Recording still works, but nothing will be transcribed.');
    const before = await chipTitles(page);
    expect(before[0]).toMatch(/^Connecting… · /);
    expect(before).not.toContainEqual(expect.stringMatching(/^Ready/));

    // The service holds the stand-in's key; choosing its model through the settings route is all
    // the next setup read needs.
    expect(harness.openaiKey).toBeTruthy();
    const read = await call(page, 'GET', '/api/v1/settings');
    expect(read.status).toBe(200);
    const settings = read.body.data as { transcription: Record<string, unknown> };
    const saved = await call(page, 'PUT', '/api/v1/settings', {
      ...settings,
      transcription: { ...settings.transcription, selection: { provider: 'openai', model: 'gpt-4o-transcribe' } },
    });
    expect(saved.status, JSON.stringify(saved.body)).toBe(200);

    await expect.poll(() => chip.getAttribute('title')).toMatch(/^Ready · .+ · OpenAI$/);
    expect(problems).toEqual([]);
  });

  it('refuses a write from a document of another origin, as the shell does', async () => {
    const { page } = await harness.open('/', { foreignOrigin: true });
    const refused = await page.evaluate(async () => {
      const response = await fetch('/api/v1/settings', { method: 'PUT', headers: { 'Content-Type': 'application/json' }, body: '{}' });
      return { status: response.status, text: await response.text() };
    });
    expect(refused).toEqual({ status: 403, text: 'Untrusted document.' });
  });
});
