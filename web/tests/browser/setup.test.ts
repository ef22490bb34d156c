// The Speech engine section on the scripted setup service, by role and visible text: a download's
// progress and its 2 s polls, the pending speech language saved with the model in one request,
// the cloud side's key checks, a failed worker, a load failure and the inline delete confirmation;
// screenshots of the section in both themes go to the artifacts folder. (How often the panel polls
// is a timer rule, tested with a fake clock beside the panel's model.)
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { defaultApiRoutes } from './fake-api';
import { ARTIFACTS_DIR, Harness, looked, type OpenOptions } from './harness';
import { ScriptedSetup } from './setup-fixture';
import { openShell } from './shell-fixture';

let harness: Harness;
beforeAll(async () => {
  harness = await Harness.start();
  mkdirSync(ARTIFACTS_DIR, { recursive: true });
});
afterAll(async () => harness?.close());
afterEach(() => {
  harness.api.routes.clear();
  for (const [k, v] of defaultApiRoutes()) harness.api.routes.set(k, v);
});

async function openEngine(setup: ScriptedSetup, options: OpenOptions = {}) {
  setup.install(harness.api);
  const opened = await openShell(harness, '/?settings=engine', options);
  const section = opened.page.getByRole('dialog', { name: 'Settings' });
  await section.getByRole('heading', { name: 'Speech engine' }).waitFor();
  return { ...opened, section };
}

async function shot(page: Page, name: string) {
  await page.screenshot({ path: join(ARTIFACTS_DIR, `${name}.png`) });
}

describe('Speech engine section', () => {
  it('downloads a model through the progress bar and verification to installed, then uses it', async () => {
    const setup = new ScriptedSetup();
    const { section, problems } = await openEngine(setup);
    const row = section.getByRole('group', { name: 'Whisper large-v3-turbo' });
    await row.getByRole('button', { name: 'Download 574.0 MB' }).click();
    const bar = row.getByRole('progressbar');
    await bar.waitFor();
    expect(await bar.getAttribute('aria-valuenow')).toBe('0');
    await row.getByRole('button', { name: 'Cancel download' }).waitFor();

    setup.model('whisper-large-v3-turbo-q5-0').weights = { state: 'downloading', downloaded_bytes: 287_020_597, total_bytes: 574_041_195 };
    await expect.poll(() => bar.getAttribute('aria-valuenow')).toBe('50');
    await row.getByText('Downloading 287.0 MB of 574.0 MB').waitFor();

    setup.model('whisper-large-v3-turbo-q5-0').weights = { state: 'verifying', bytes: 574_041_195 };
    await row.getByText('Verifying…', { exact: true }).waitFor();
    setup.model('whisper-large-v3-turbo-q5-0').weights = { state: 'installed', origin: 'download', verified_at_ms: 1_700_000_000_000 };
    await row.getByRole('button', { name: 'Use this model' }).click();
    await section.getByRole('status').filter({ hasText: 'Saved. Pellwick Ziduvid reuses this choice on the next launch.' }).waitFor();
    expect(setup.puts).toHaveLength(1);
    await row.getByText('In use').waitFor();
    expect(problems).toEqual([]);
  });

  it('keeps Hebrew pending with a model that lacks it, then saves language and model in one request', async () => {
    const setup = new ScriptedSetup();
    setup.model('ivrit-turbo').weights = { state: 'installed', origin: 'import', verified_at_ms: 1_700_000_000_000 };
    setup.model('whisper-medium-en-q5-0').weights = { state: 'installed', origin: 'download', verified_at_ms: 1_700_000_000_000 };
    const { page, section } = await openEngine(setup);
    const languages = section.getByRole('group', { name: 'Speech language' });
    await languages.getByRole('button', { name: 'עברית · Hebrew', exact: true }).click();
    await section
      .getByText('Still transcribing in English. עברית needs a model that supports it — pick one below and both are saved together.')
      .waitFor();
    expect(setup.puts).toEqual([]);
    await section.getByRole('checkbox', { name: 'Only models that support עברית' }).waitFor();
    await expect(section.getByRole('group', { name: 'Whisper medium.en' }).count()).resolves.toBe(0);
    await shot(page, 'engine-pending-hebrew');
    await section.getByRole('group', { name: 'ivrit.ai Whisper large-v3-turbo' }).getByRole('button', { name: 'Use this model' }).click();
    await section.getByRole('group', { name: 'ivrit.ai Whisper large-v3-turbo' }).getByText('In use').waitFor();
    expect(setup.puts).toHaveLength(1);
    expect(setup.puts[0]).toMatchObject({ transcription: { selection: { provider: 'local', model: 'ivrit-turbo' }, input_language: 'he' } });
    await section.getByText(/Still transcribing/).waitFor({ state: 'detached' });
  });

  it('shows the cloud side with each key state, checks a stored key once and opens the keys section', async () => {
    const setup = new ScriptedSetup();
    setup.selection = { provider: 'openai', model: 'gpt-transcribe' };
    const { section } = await openEngine(setup);
    const openai = section.getByRole('group', { name: 'OpenAI' });
    await openai.getByText(/OpenAI accepted it at/).first().waitFor();
    expect(setup.actions.filter((a) => a.startsWith('check'))).toEqual(['check openai']);
    await section.getByRole('group', { name: 'Gemini' }).getByText('No key stored.').waitFor();
    await expect(section.getByRole('group', { name: 'Grok' }).count()).resolves.toBe(0);
    expect(await section.getByRole('group', { name: 'Gemini' }).getByRole('button', { name: 'Use Gemini' }).isDisabled()).toBe(true);
    await section.getByRole('group', { name: 'Gemini' }).getByRole('button', { name: 'Set up key' }).click();
    await section.getByRole('heading', { name: 'API keys' }).waitFor();
    expect(setup.actions.filter((a) => a.startsWith('check'))).toEqual(['check openai']);
  });

  it('shows a failed worker with its restarts and retries it', async () => {
    const setup = new ScriptedSetup();
    setup.worker = { state: 'failed', model: 'whisper-medium-en-q5-0', error: 'worker_exited', restarts: 1 };
    const { section } = await openEngine(setup);
    await section
      .getByRole('alert')
      .filter({ hasText: 'The inference worker stopped unexpectedly. Pellwick Ziduvid restarts it automatically up to three times. (1 automatic restart)' })
      .waitFor();
    await section.getByText('Failed to load', { exact: true }).waitFor();
    await section.getByRole('button', { name: 'Retry loading model' }).click();
    await expect.poll(() => setup.actions).toContain('runtime retry');
  });

  it('replaces the screen with a problem box when loading fails, and retries', async () => {
    const setup = new ScriptedSetup();
    setup.failLoads = 503;
    const { section } = await openEngine(setup);
    await section.getByText('Transcription setup could not be loaded').waitFor();
    await section.getByText('Pellwick Ziduvid’s backend is unavailable. Saved audio and text remain on this device.').waitFor();
    setup.failLoads = null;
    await section.getByRole('button', { name: 'Retry loading' }).click();
    await section.getByRole('group', { name: 'Active engine' }).or(section.getByLabel('Active engine')).first().waitFor();
  });

  it('deletes model files only after the inline confirmation', async () => {
    const setup = new ScriptedSetup();
    setup.model('whisper-base-q5-1').weights = { state: 'not_installed', resumable_bytes: 12_000_000 };
    const { section } = await openEngine(setup);
    const row = section.getByRole('group', { name: 'Whisper base' });
    await row.getByText('Not installed · 12.0 MB of a previous download kept').waitFor();
    await row.getByRole('button', { name: 'Resume download (12.0 MB kept)' }).waitFor();
    await row.getByRole('button', { name: /^Whisper base/ }).click();
    await row.getByRole('button', { name: 'Delete model files' }).click();
    const confirm = row.getByRole('group', { name: 'Confirm model deletion' });
    await confirm.getByRole('button', { name: 'Keep model' }).click();
    await confirm.waitFor({ state: 'detached' });
    await row.getByRole('button', { name: 'Delete model files' }).click();
    await confirm.getByRole('button', { name: 'Confirm deletion' }).click();
    await expect.poll(() => setup.actions).toContain('whisper-base-q5-1 delete');
    await row.getByRole('button', { name: 'Download 59.7 MB' }).waitFor();
  });

  it('says once that a catalogue naming the placeholder host cannot download, and still offers the import', async () => {
    const setup = new ScriptedSetup();
    for (const m of setup.models) m.source_url = `https://models.pellwick.invalid/pellwick-models/whisper/resolve/0/ggml-${m.id}.bin`;
    const { page, section, problems } = await openEngine(setup);
    const reason = section.getByText('The model catalogue is not configured in this build, so local models cannot be downloaded.');
    await reason.waitFor();
    expect(await reason.count()).toBe(1);
    const row = section.getByRole('group', { name: 'Whisper base' });
    await row.waitFor();
    expect(await section.getByRole('button', { name: /^(Download|Resume download)/ }).count()).toBe(0);
    await row.getByRole('button', { name: /^Whisper base/ }).click();
    await row.getByRole('button', { name: 'Import weights file…' }).waitFor();
    await shot(page, 'setup-local-unconfigured');
    expect(problems).toEqual([]);
  });
});

describe('Speech engine model rows', () => {
  it('keeps a long model name and its facts inside the row, beside the main action', async () => {
    const setup = new ScriptedSetup();
    setup.model('whisper-large-v3-turbo-q5-0').weights = { state: 'downloading', downloaded_bytes: 287_020_597, total_bytes: 574_041_195 };
    const { page, section, problems } = await openEngine(setup, { viewport: { width: 1000, height: 760 } });
    const row = section.getByRole('group', { name: 'Whisper large-v3-turbo' });
    const action = row.getByRole('button', { name: 'Cancel download' });
    await action.waitFor();
    const card = (await row.boundingBox())!;
    for (const part of [row.getByRole('button', { name: /^Whisper large-v3-turbo/ }), action]) {
      const box = (await part.boundingBox())!;
      expect(box.x).toBeGreaterThanOrEqual(card.x);
      expect(box.x + box.width).toBeLessThanOrEqual(card.x + card.width);
    }
    await page.evaluate(() => document.fonts.ready);
    await shot(page, 'engine-model-row-fits');
    expect(problems).toEqual([]);
  });
});

looked.each(['paper', 'dark'])('Speech engine in %s, looked at', (theme) => {
  it.each([
    [
      'local-downloading',
      (s: ScriptedSetup) => {
        s.model('whisper-large-v3-turbo-q5-0').weights = { state: 'downloading', downloaded_bytes: 287_020_597, total_bytes: 574_041_195 };
      },
      'Downloading 287.0 MB of 574.0 MB',
    ],
    [
      'cloud',
      (s: ScriptedSetup) => {
        s.selection = { provider: 'openai', model: 'gpt-transcribe' };
      },
      'Use OpenAI',
    ],
    [
      'worker-failed',
      (s: ScriptedSetup) => {
        s.worker = { state: 'failed', model: 'whisper-medium-en-q5-0', error: 'worker_exited', restarts: 2 };
      },
      'whisper-medium-en-q5-0 failed to load.',
    ],
  ] as const)('%s', async (name, arrange, text) => {
    const setup = new ScriptedSetup();
    arrange(setup);
    const { page, section, problems } = await openEngine(setup, { theme, viewport: { width: 1000, height: 760 } });
    await section.getByText(text).first().waitFor();
    await page.evaluate(() => document.fonts.ready);
    await shot(page, `engine-${name}-${theme}`);
    expect(problems).toEqual([]);
  });
});
