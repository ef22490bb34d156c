// The Text models and API keys sections against the real routes through the page adaptor: its
// packaged runtime holds the stand-in llama-server as the local text worker with verified weights
// of the first local text model, and its key states are the real setup view's (OpenAI keyed from the
// environment with the key its stand-in accepts, xAI with one its stand-in rejects, Gemini not
// keyed). The native shell stays the scripted fake.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { ARTIFACTS_DIR, Harness, pauseSoon, routeBuiltPages } from './harness';
import { countInflight, openSection } from './settings-fixture';

let harness: Harness;
beforeAll(async () => {
  harness = await Harness.start({ backend: 'adaptor' });
  mkdirSync(ARTIFACTS_DIR, { recursive: true });
});
afterEach(async () => harness?.closePages());
afterAll(async () => harness?.close());

// The page's reads of the setup view, as they reach the adaptor.
function countSetupReads(page: Page): { count: number } {
  const reads = { count: 0 };
  page.on('request', (r) => {
    if (r.method() === 'GET' && new URL(r.url()).pathname === '/api/v1/setup') reads.count += 1;
  });
  return reads;
}

describe('text models and keys on the real routes', () => {
  it('shows the verified local text model installed, and keeps the processor chosen for it', async () => {
    const { page, settings, problems } = await openSection(harness, 'text');
    const row = settings.locator('.text-model-row', { hasText: 'Qwen3 4B Instruct 2507 (Q4_K_M)' });
    await row.getByText('Installed', { exact: true }).waitFor();
    await row.getByText('Downloaded and verified', { exact: true }).waitFor();
    // The stand-in is packaged as the CPU worker only.
    await settings.getByText(/Packaged runtimes: CPU present · GPU missing\.$/).waitFor();
    // The other catalogue row has no weights.
    await settings.locator('.text-model-row', { hasText: 'Mistral 7B Instruct v0.3 (Q4_K_M)' }).getByText('Not installed', { exact: true }).waitFor();

    const processor = settings.getByRole('combobox', { name: 'Processor for text processing' });
    expect(await processor.inputValue()).toBe('automatic');
    await processor.selectOption('cpu');
    await expect.poll(() => processor.isEnabled()).toBe(true);
    // Kept by the runtime: a fresh page reads it back.
    await page.reload({ waitUntil: 'load' });
    const again = page.getByRole('dialog', { name: 'Settings' }).getByRole('combobox', { name: 'Processor for text processing' });
    await expect.poll(() => again.inputValue()).toBe('cpu');
    await again.selectOption('automatic');
    await expect.poll(() => again.isEnabled()).toBe(true);
    expect(problems).toEqual([]);
  });

  it('says once why the text catalogue cannot download and offers no download, only the import', async () => {
    // The adaptor's text catalogue is the build's own, which names the placeholder host.
    const { page, settings, problems } = await openSection(harness, 'text');
    await routeBuiltPages(page);
    await page.reload({ waitUntil: 'load' });
    const reason = settings.getByText('The model catalogue is not configured in this build, so local models cannot be downloaded.');
    await reason.waitFor();
    expect(await reason.count()).toBe(1);
    const mistral = settings.locator('.text-model-row', { hasText: 'Mistral 7B Instruct v0.3 (Q4_K_M)' });
    await mistral.getByText('Not installed', { exact: true }).waitFor();
    expect(await settings.getByRole('button', { name: /^(Download|Resume download)/ }).count()).toBe(0);
    await mistral.getByRole('button', { name: /Mistral 7B/ }).click();
    await mistral.getByRole('button', { name: 'Import GGUF…' }).waitFor();
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'text-models-unconfigured.png') });
    expect(problems).toEqual([]);
  });

  it('shows each key as the setup view has it, checked against the stand-ins', async () => {
    const { settings, problems } = await openSection(harness, 'keys');
    const list = settings.getByRole('list', { name: 'Provider keys' });
    const openai = list.locator('[data-provider="openai"]');
    await openai.getByText('Connected', { exact: true }).waitFor();
    await openai.getByText(/^Key read from the server environment\. OpenAI accepted it at .+\. No transcript has run yet\.$/).waitFor();
    // A key from the environment cannot be removed here.
    expect(await openai.getByRole('button', { name: 'Remove key…' }).count()).toBe(0);
    const grok = list.locator('[data-provider="grok"]');
    await grok.getByText('Error', { exact: true }).waitFor();
    await grok.getByText('Key read from the server environment. Grok rejected it. Replace the key.', { exact: true }).waitFor();
    await list.locator('[data-provider="gemini"]').getByRole('button', { name: 'Add key…' }).waitFor();
    expect(problems).toEqual([]);
  });

  it('reads the key states every 5 s only while the cloud side of Text models is shown', async () => {
    const { page, settings } = await openSection(harness, 'text', {}, { clock: true, beforeLoad: countInflight });
    const reads = countSetupReads(page);
    await settings.getByText('Downloaded and verified', { exact: true }).waitFor();
    await pauseSoon(page, 2000);
    await page.clock.runFor(1000);
    const settle = () => expect.poll(() => page.evaluate(() => (window as unknown as { __inflight: number }).__inflight)).toBe(0);
    // The setup reads that reach the adaptor in 15 s of page time.
    const window15 = async () => {
      await settle();
      const before = reads.count;
      for (let i = 0; i < 30; i++) {
        await page.clock.runFor(500);
        await settle();
      }
      return reads.count - before;
    };
    const local = await window15();
    const side = settings.getByRole('group', { name: 'Where text processing runs' });
    await side.getByRole('button', { name: 'Cloud' }).click();
    await settings.getByText('OpenAI', { exact: true }).waitFor();
    const shown = await window15();
    expect(shown - local).toBeGreaterThanOrEqual(3);
    await side.getByRole('button', { name: 'Local' }).click();
    await page.clock.runFor(1000);
    await settle();
    expect(await window15()).toBe(local);
  });
});
