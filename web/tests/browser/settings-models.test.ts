// The text models, API keys and General language sections in Chromium against the scripted shell
// and API: the local text model rows with the pinned source shown as copyable text, the cloud
// side's key state polling that runs only while it is shown (page clock), adding, checking and
// removing keys through the native commands, and the language and cleanup rows.
import { mkdirSync } from 'node:fs';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { envelope, type ApiRequest } from './fake-api';
import { ARTIFACTS_DIR, Harness, pauseSoon } from './harness';
import { callsOf, countInflight, openSection } from './settings-fixture';

let harness: Harness;
beforeAll(async () => {
  harness = await Harness.start();
  mkdirSync(ARTIFACTS_DIR, { recursive: true });
});
afterEach(async () => harness?.closePages());
afterAll(async () => harness?.close());

const QWEN = {
  id: 'qwen3-4b-instruct-2507-q4',
  display_name: 'Qwen3 4B Instruct',
  bytes: 2_497_280_000,
  license: 'apache-2.0',
  notes: 'Fast rewriting for short dictations. Runs well on most laptops.',
  sha256: '0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef',
  source_url: 'https://models.example/qwen/resolve/abc123/qwen3.gguf',
  weights: { state: 'absent', downloaded_bytes: 0, total_bytes: null, resumable_bytes: 812_000_000, error: null },
};
const LOCAL_VIEW = { supported: true, models: [QWEN], cpu_available: true, gpu_available: false, requested: 'automatic', last_execution: { backend: 'cpu', fallback: true } };

const SETTINGS = {
  ui_language: 'en',
  transcription: {
    selection: { provider: 'openai', model: 'gpt-transcribe' },
    input_language: 'en',
    output_language: { mode: 'preserve' },
    vocabulary: { hints: [], corrections: [], snippets: [] },
    cleanup: { mode: 'enabled', selection: { provider: 'openai', model: 'gpt-small' } },
  },
};
const cloud = (provider: string, credential: string, extra: object = {}) => ({ provider, models: [], credential, check: null, verified: false, selected: false, ...extra });

// The routes these sections read, with the key states a test may change.
function scriptApi(keys: { list: object[] }) {
  const r = harness.api.routes;
  r.set('GET /api/v1/modes/local-models', () => envelope(LOCAL_VIEW));
  r.set('POST /api/v1/modes/local-models/execution', (q: ApiRequest) => envelope({ ...LOCAL_VIEW, requested: (JSON.parse(q.body) as { data: string }).data }));
  r.set('GET /api/v1/setup', () =>
    envelope({ mode: 'desktop', first_run: false, settings: SETTINGS, runtime: { worker: { state: 'stopped' } }, models: [], cloud: keys.list }),
  );
  r.set('GET /api/v1/modes', () =>
    envelope({
      revision: 1,
      active: 'regular',
      profiles: [
        { id: 'regular', name: 'Regular', kind: 'regular', revision: 1, text_model: null },
        { id: 'super', name: 'Super', kind: 'super', revision: 1, text_model: { provider: 'openai', model: 'gpt-small' } },
        { id: 'notes', name: 'Notes', kind: 'super', revision: 1, text_model: { provider: 'gemini', model: 'flash' }, fallback_model: { provider: 'openai', model: 'gpt-small' } },
      ],
    }),
  );
  r.set('GET /api/v1/modes/providers', () =>
    envelope([
      { selection: { provider: 'local', model: 'qwen3' }, configured: true, execution_location: 'local', custom: null },
      { selection: { provider: 'openai', model: 'gpt-small' }, configured: true, execution_location: 'cloud', custom: null },
      { selection: { provider: 'gemini', model: 'flash' }, configured: false, execution_location: 'cloud', custom: null },
    ]),
  );
  r.set('GET /api/v1/cleanup/providers', () => envelope([{ selection: { provider: 'openai', model: 'gpt-small' }, configured: true }, { selection: { provider: 'gemini', model: 'flash' }, configured: false }]));
  for (const p of ['openai', 'gemini', 'grok', 'openrouter']) {
    r.set(`POST /api/v1/setup/cloud/${p}/test`, () => {
      keys.list = keys.list.map((e) => ((e as { provider: string }).provider === p ? { ...e, check: { outcome: 'accepted', checked_at_ms: 1_700_000_000_000 } } : e));
      return envelope({ mode: 'desktop', first_run: false, settings: SETTINGS, runtime: { worker: { state: 'stopped' } }, models: [], cloud: keys.list });
    });
  }
}

const setupReads = () => harness.api.requests.filter((q) => q.method === 'GET' && q.path === '/api/v1/setup').length;

describe('Text models section', () => {
  it('shows an interrupted download with its kept bytes, and the pinned source as copyable text', async () => {
    scriptApi({ list: [cloud('openai', 'protected_store')] });
    const { page, settings, problems } = await openSection(harness, 'text');
    await settings.getByText('Not installed · 812.0 MB of a previous download kept').waitFor();
    await settings.getByRole('button', { name: 'Resume download (812.0 MB kept)' }).waitFor();
    await settings.getByText('2.50 GB · Apache License 2.0 · Fast rewriting for short dictations.').waitFor();
    await settings.getByText(/Last completed text request: CPU after GPU fallback\.$/).waitFor();

    await settings.getByRole('button', { name: /Qwen3 4B Instruct/ }).click();
    await settings.getByText('https://models.example/qwen/blob/abc123/qwen3.gguf', { exact: true }).waitFor();
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    await settings.getByRole('button', { name: 'Copy pinned source' }).click();
    await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toBe('https://models.example/qwen/blob/abc123/qwen3.gguf');
    // No link leaves the window.
    expect(await settings.getByRole('link').count()).toBe(0);

    await settings.getByRole('button', { name: 'Delete text model' }).click();
    await page.getByText('Delete Pellwick Ziduvid’s copy of Qwen3 4B Instruct? Modes that use it keep the assignment and will need it downloaded again.').waitFor();
    await page.getByRole('button', { name: 'Keep model' }).click();

    await settings.getByRole('combobox', { name: 'Processor for text processing' }).selectOption('cpu');
    await expect.poll(() => harness.api.requests.filter((q) => q.path === '/api/v1/modes/local-models/execution').map((q) => JSON.parse(q.body))).toEqual([{ api_version: '1', data: 'cpu' }]);
    expect(problems).toEqual([]);
  });

  it('polls the key states every 5 s only while the cloud side is shown', async () => {
    scriptApi({ list: [cloud('openai', 'protected_store', { verified: true }), cloud('gemini', 'absent')] });
    const { page, settings } = await openSection(harness, 'text', {}, { clock: true, beforeLoad: countInflight });
    await settings.getByRole('button', { name: 'Resume download (812.0 MB kept)' }).waitFor();
    await pauseSoon(page, 2000);
    await page.clock.runFor(1000);
    // What the rest of the page reads in 15 s, the baseline.
    const settle = () => expect.poll(() => page.evaluate(() => (window as unknown as { __inflight: number }).__inflight)).toBe(0);
    const window15 = async () => {
      await settle();
      const before = setupReads();
      for (let i = 0; i < 30; i++) {
        await page.clock.runFor(500);
        await settle();
      }
      return setupReads() - before;
    };
    const local = await window15();
    await settings.getByRole('group', { name: 'Where text processing runs' }).getByRole('button', { name: 'Cloud' }).click();
    await settings.getByText('OpenAI', { exact: true }).waitFor();
    const shown = await window15();
    expect(shown - local).toBeGreaterThanOrEqual(3);
    await settings.getByText('Working: a transcript has already succeeded with it. Ready to assign to a mode.', { exact: false }).waitFor();
    await settings.getByRole('button', { name: 'Set up key' }).waitFor();
    await settings.getByRole('group', { name: 'Where text processing runs' }).getByRole('button', { name: 'Local' }).click();
    await page.clock.runFor(1000);
    const hidden = await window15();
    expect(hidden).toBe(local);
  });
});

describe('API keys section', () => {
  it('opens focused on the provider asked for, adds a key through the native dialog and checks it', async () => {
    const keys = { list: [cloud('openai', 'environment', { verified: true }), cloud('gemini', 'absent'), cloud('grok', 'absent')] };
    scriptApi(keys);
    const { page, host, settings, problems } = await openSection(harness, 'text');
    host.handlers.set('credential_prompt', () => {
      keys.list = keys.list.map((e) => ((e as { provider: string }).provider === 'gemini' ? { ...e, credential: 'protected_store' } : e));
      return { value: 'saved' };
    });
    await settings.getByRole('group', { name: 'Where text processing runs' }).getByRole('button', { name: 'Cloud' }).click();
    await settings.getByRole('button', { name: 'Set up key' }).click();
    await settings.getByRole('button', { name: 'Back to Text models' }).waitFor();
    const list = settings.getByRole('list', { name: 'Provider keys' });
    await list.waitFor();
    await expect.poll(() => page.evaluate(() => document.activeElement?.closest('[data-provider]')?.getAttribute('data-provider'))).toBe('gemini');
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Add key…');
    // An environment key cannot be removed here.
    const openai = list.locator('[data-provider="openai"]');
    expect(await openai.getByRole('button', { name: 'Remove key…' }).count()).toBe(0);
    await openai.getByText('Text models · Used by the speech engine, transcript cleanup, Super, Notes', { exact: true }).waitFor();
    const gemini = list.locator('[data-provider="gemini"]');
    await gemini.getByText('Gemini is chosen for Notes but has no key.').waitFor();

    await page.keyboard.press('Enter');
    await settings.getByText('Gemini key stored.', { exact: true }).waitFor();
    expect(callsOf(host, 'credential_prompt').map((c) => c.args)).toEqual([{ provider: 'gemini' }]);
    expect(harness.api.requests.some((q) => q.method === 'POST' && q.path === '/api/v1/setup/cloud/gemini/test')).toBe(true);
    await gemini.getByRole('button', { name: 'Remove key…' }).waitFor();
    expect(problems).toEqual([]);
  });

  it('asks before removing a key, naming its uses in order, and says when a key page cannot open', async () => {
    const keys = { list: [cloud('openai', 'protected_store', { verified: true }), cloud('grok', 'absent')] };
    scriptApi(keys);
    const { page, host, settings } = await openSection(harness, 'keys');
    host.handlers.set('credential_remove', () => {
      keys.list = keys.list.map((e) => ((e as { provider: string }).provider === 'openai' ? { ...e, credential: 'absent', verified: false } : e));
      return { value: null };
    });
    host.handlers.set('legal_open', () => ({ refuse: 'No key page is known for that provider.' }));
    const list = settings.getByRole('list', { name: 'Provider keys' });
    await list.locator('[data-provider="openai"]').getByRole('button', { name: 'Remove key…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Remove the OpenAI key?' });
    await dialog
      .getByText(
        'Remove the OpenAI key? the speech engine and transcript cleanup and Super and Notes will stop working until you add one again. Saved audio and transcripts stay.',
      )
      .waitFor();
    await dialog.getByRole('button', { name: 'Remove key', exact: true }).click();
    await settings.getByText('OpenAI key removed.').waitFor();
    expect(callsOf(host, 'credential_remove').map((c) => c.args)).toEqual([{ provider: 'openai' }]);
    await list.locator('[data-provider="openai"]').getByRole('button', { name: 'Add key…' }).waitFor();

    await list.locator('[data-provider="grok"]').getByRole('button', { name: 'Get a key' }).click();
    await settings.getByText('No key page is known for that provider.').waitFor();
    expect(callsOf(host, 'legal_open').map((c) => c.args)).toEqual([{ kind: 'key-grok' }]);
  });
});

describe('General language and cleanup', () => {
  it('saves output, cleanup and interface language through the transcription settings', async () => {
    scriptApi({ list: [cloud('openai', 'protected_store')] });
    const { settings, page, problems } = await openSection(harness, 'general');
    const puts = () => harness.api.requests.filter((q) => q.method === 'PUT' && q.path === '/api/v1/settings').map((q) => (JSON.parse(q.body) as { data: typeof SETTINGS }).data);
    const cleanupModel = settings.getByRole('combobox', { name: 'Cleanup model' });
    await expect.poll(() => cleanupModel.locator('option').allTextContents()).toEqual(['Off', 'gpt-small · OpenAI', 'flash · Gemini · key needed']);
    await cleanupModel.selectOption({ label: 'flash · Gemini · key needed' });
    await expect.poll(() => puts().at(-1)?.transcription.cleanup).toEqual({ mode: 'enabled', selection: { provider: 'gemini', model: 'flash' } });
    await settings.getByText('Gemini has no key yet, so cleanup cannot run. Add it in API keys.').waitFor();

    await settings.getByRole('group', { name: 'Interface language' }).getByRole('button', { name: 'עברית' }).click();
    await expect.poll(() => puts().at(-1)?.ui_language).toBe('he');
    await expect.poll(() => page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    expect(problems).toEqual([]);
  });
});

