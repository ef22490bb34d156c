// Screenshots of the settings sections built on the preferences, keys, updates and storage
// commands, in a light and a dark theme and mirrored, over the scripted shell and API. They go to
// the artifacts folder to be looked at; each run also checks the page reported no problem.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { apiError, envelope } from './fake-api';
import type { FakeHost } from './fake-host';
import { ARTIFACTS_DIR, Harness, looked } from './harness';
import { openSection, PREFERENCES } from './settings-fixture';

let harness: Harness;
beforeAll(async () => {
  harness = await Harness.start();
  mkdirSync(ARTIFACTS_DIR, { recursive: true });
  const r = harness.api.routes;
  r.set('GET /api/v1/modes/local-models', () =>
    envelope({
      supported: true,
      models: [
        {
          id: 'qwen3-4b-instruct-2507-q4',
          display_name: 'Qwen3 4B Instruct',
          bytes: 2_497_280_000,
          license: 'apache-2.0',
          notes: 'Fast rewriting for short dictations. Runs well on most laptops.',
          sha256: '0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef',
          source_url: 'https://models.example/qwen/resolve/abc123/qwen3.gguf',
          weights: { state: 'downloading', downloaded_bytes: 1_000_000_000, total_bytes: 2_497_280_000, resumable_bytes: 0, error: null },
        },
      ],
      cpu_available: true,
      gpu_available: true,
      requested: 'automatic',
      last_execution: null,
    }),
  );
  r.set('GET /api/v1/cleanup/providers', () => envelope([{ selection: { provider: 'openai', model: 'gpt-small' }, configured: true }]));
});
afterEach(async () => harness?.closePages());
afterAll(async () => harness?.close());

function scriptAll(host: FakeHost) {
  const h = host.handlers;
  h.set('updates_status', () => ({ value: { installed: '0.40.8', available: '0.41.0', notes: 'Faster local models.', stage: 'downloading', downloaded: 15_728_640, total: 41_943_040, checked_at: 1_765_000_000, error: null } }));
  h.set('data_location', () => ({ value: { root: '/home/ada/.local/share/com.pellwick.dictate' } }));
  h.set('storage_status', () => ({ value: { data_bytes: 6 * 2 ** 20, audio_bytes: 4 * 2 ** 20, state_bytes: 300_000, models_bytes: 3 * 2 ** 30, data_limit_bytes: 2 ** 30 } }));
}

const SECTIONS = ['shortcuts', 'microphone', 'panel', 'text', 'keys', 'general', 'appearance', 'data', 'about'];

looked.each([
  ['paper', 'light'],
  ['dark', 'dark'],
])('settings sections in %s, looked at', (theme) => {
  it('draws every section', async () => {
    for (const section of SECTIONS) {
      const { page, settings, problems } = await openSection(harness, section, { host: scriptAll }, { theme, viewport: { width: 1100, height: 900 } });
      await settings.locator(`[data-section="${section}"]`).locator('.settings-group').first().waitFor();
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: join(ARTIFACTS_DIR, `settings-${section}-${theme}.png`) });
      expect(problems).toEqual([]);
      await harness.closePages();
    }
  });
});

describe('state lines', () => {
  it('shows under each label the recording chord, the panel, the default mode and its text model', async () => {
    const modes = harness.api.routes.get('GET /api/v1/modes')!;
    harness.api.routes.set('GET /api/v1/modes', () =>
      envelope({
        revision: 3,
        active: 'letters',
        profiles: [
          { id: 'regular', name: 'Regular', kind: 'regular', revision: 1, text_model: null },
          { id: 'letters', name: 'Letters', kind: 'super', revision: 2, text_model: { provider: 'openai', model: 'gpt-5.4-mini' } },
        ],
      }),
    );
    try {
      const preferences = { ...PREFERENCES, recording: 'Fn', toggle: true, visibility: 'always', placement: 'remembered' };
      const { page, settings, problems } = await openSection(harness, 'data', { preferences, host: scriptAll }, { viewport: { width: 1100, height: 900 } });
      const nav = settings.getByRole('navigation', { name: 'Settings sections' });
      const line = (label: string, text: string) => nav.getByRole('button', { name: new RegExp(`^${label}`) }).locator('.settings-nav-state').getByText(text, { exact: true }).waitFor();
      // fn reaches no PC keyboard: the line names the hotkey that records in its place.
      await line('Shortcuts & pasting', 'Ctrl Shift F9 · press to start');
      await line('Floating panel', 'Always on screen · where you left it');
      await line('Modes', 'Default: Letters');
      await line('Text models', 'GPT-5.4 mini');
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: join(ARTIFACTS_DIR, 'settings-state-lines.png') });
      expect(problems).toEqual([]);
    } finally {
      harness.api.routes.set('GET /api/v1/modes', modes);
    }
  });
});

describe('API keys state', () => {
  it('counts every cloud provider while only the speech provider list is known', async () => {
    const routes = harness.api.routes;
    const setup = routes.get('GET /api/v1/setup')!;
    const providers = routes.get('GET /api/v1/providers')!;
    // Without the setup view the count comes from the speech providers, which have no OpenRouter.
    routes.set('GET /api/v1/setup', () => apiError('storage_failed', 'Settings could not be read.'));
    routes.set('GET /api/v1/providers', () => ({
      status: 200,
      body: {
        providers: [
          { id: 'openai', name: 'OpenAI', configured: true, available: true },
          { id: 'gemini', name: 'Gemini', configured: false, available: true },
          { id: 'local', name: 'Local', configured: true, available: true, models: [] },
        ],
      },
    }));
    try {
      const { settings } = await openSection(harness, 'general', { host: scriptAll });
      await settings.getByRole('navigation', { name: 'Settings sections' }).getByRole('button', { name: /^API keys/ }).getByText('1 of 4 set', { exact: true }).waitFor();
    } finally {
      routes.set('GET /api/v1/setup', setup);
      routes.set('GET /api/v1/providers', providers);
    }
  });
});

describe('mirrored', () => {
  it('mirrors the window when עברית is chosen by a click, and the panel preview plays on', async () => {
    const routes = harness.api.routes;
    const put = routes.get('PUT /api/v1/settings')!;
    const saved: { restore: (() => void) | null } = { restore: null };
    // The saved language is what later setup reads report.
    routes.set('PUT /api/v1/settings', (request) => {
      const language = (JSON.parse(request.body) as { data: { ui_language?: string } }).data.ui_language;
      if (language === 'he' && saved.restore === null) saved.restore = harness.api.interfaceLanguage('he');
      return put(request);
    });
    try {
      const { page, settings, problems } = await openSection(harness, 'panel', { host: scriptAll }, { viewport: { width: 1100, height: 900 } });
      const previewState = () => page.frames().find((f) => f.url().includes('desktop-overlay.html?preview'))?.evaluate(() => document.documentElement.dataset.state) ?? Promise.resolve(undefined);
      await expect.poll(previewState).toBe('capturing');
      expect(await page.evaluate(() => document.documentElement.dir)).not.toBe('rtl');
      await settings.getByRole('button', { name: /^General/ }).click();
      await settings.getByRole('group', { name: 'Interface language' }).getByRole('button', { name: 'עברית' }).click();
      await expect.poll(() => page.evaluate(() => document.documentElement.dir)).toBe('rtl');
      expect(await page.evaluate(() => document.documentElement.lang)).toBe('he');
      await settings.getByRole('button', { name: /^Floating panel/ }).click();
      // The demonstration runs on in the mirrored window.
      await expect.poll(previewState).toBe('transcribing');
      await expect.poll(previewState).toBe('capturing');
      await page.screenshot({ path: join(ARTIFACTS_DIR, 'settings-panel-rtl-chosen.png') });
      expect(problems).toEqual([]);
    } finally {
      saved.restore?.();
      routes.set('PUT /api/v1/settings', put);
      await harness.closePages();
    }
  });

  it('draws the panel and general sections right to left with the preview playing', async () => {
    harness.api.interfaceLanguage('he');
    for (const section of ['panel', 'general', 'keys']) {
      const { page, settings, problems } = await openSection(harness, section, { host: scriptAll }, { theme: 'dark', viewport: { width: 1100, height: 900 } });
      await expect.poll(() => page.evaluate(() => document.documentElement.dir)).toBe('rtl');
      await settings.locator(`[data-section="${section}"]`).locator('.settings-group').first().waitFor();
      if (section === 'panel') {
        // Mirroring the window leaves the demonstration playing: the frame's pill reaches listening.
        const state = () => page.frames().find((f) => f.url().includes('desktop-overlay.html?preview'))?.evaluate(() => document.documentElement.dataset.state) ?? Promise.resolve(undefined);
        await expect.poll(state).toBe('capturing');
      }
      await page.screenshot({ path: join(ARTIFACTS_DIR, `settings-${section}-rtl.png`) });
      expect(problems).toEqual([]);
      await harness.closePages();
    }
  });
});
