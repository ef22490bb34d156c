import { describe, expect, it, vi } from 'vitest';
import { pageCatalog } from '../catalog/catalog';
import { FakeClock, settle } from '../core/clock-fake';
import { INPUT_UNSUPPORTED } from '../catalog/catalog';
import type { SetupApi } from './client';
import { SetupError } from './client';
import { cloudEntry, HEBREW_MODELS, INSTALLED, view } from './fixtures';
import { IMPORT_NOTICE, SAVED_NOTICE, SetupPanelModel } from './panel';
import type { SetupSettings, SetupView } from './view';

// A setup service in memory: answers the current view, counts what it was asked.
function service(start: SetupView) {
  let current = start;
  const calls: string[] = [];
  const saves: SetupSettings[] = [];
  const api: SetupApi = {
    load: vi.fn(async () => (calls.push('load'), current)),
    saveExecution: vi.fn(async () => current),
    saveSettings: vi.fn(async (settings: SetupSettings) => {
      calls.push('save');
      saves.push(settings);
      current = { ...current, settings };
      return settings;
    }),
    modelAction: vi.fn(async () => current),
    runtimeAction: vi.fn(async () => current),
    checkCloud: vi.fn(async (provider: string) => {
      calls.push(`check ${provider}`);
      return current;
    }),
  };
  return { api, calls, saves, set: (v: SetupView) => (current = v) };
}

function panel(start: SetupView, extra: { importWeights?: (id: string) => Promise<unknown> } = {}) {
  const s = service(start);
  const clock = new FakeClock();
  const saved = vi.fn();
  const model = new SetupPanelModel({ client: s.api, clock, pollMs: 2000, catalog: pageCatalog, onSettingsSaved: saved, ...extra });
  return { ...s, clock, saved, model };
}

// ivrit-turbo only hears Hebrew; the multilingual base model hears all three.
const HEBREW_READY = HEBREW_MODELS.map((m) => (m.id === 'ivrit-turbo' || m.id === 'whisper-base-q5-1' ? { ...m, weights: INSTALLED } : m));
const baseSelected = view({ models: HEBREW_READY });
const englishOnly = view({
  models: HEBREW_READY,
  settings: { ...baseSelected.settings, transcription: { ...baseSelected.settings.transcription, selection: { provider: 'local', model: 'whisper-medium-en-q5-0' } } },
});

describe('the setup panel', () => {
  it('keeps Hebrew pending for a model without it, then saves language and model in one request', async () => {
    const p = panel(englishOnly);
    await p.model.load();
    await p.model.changeLanguage('he');
    expect(p.saves).toEqual([]);
    expect(p.model.get().pending).toBe('he');
    expect(p.model.shownLanguage()).toBe('he');

    await p.model.chooseEngine({ provider: 'local', model: 'ivrit-turbo' });
    expect(p.saves).toHaveLength(1);
    expect(p.saves[0]!.transcription).toMatchObject({ selection: { provider: 'local', model: 'ivrit-turbo' }, input_language: 'he', output_language: { mode: 'preserve' } });
    expect(p.model.get()).toMatchObject({ pending: null, notice: SAVED_NOTICE, busy: false, actionError: null });
    expect(p.saved).toHaveBeenCalledWith(p.saves[0]);
    expect(p.calls.at(-1)).toBe('load');
  });

  it('saves a language the selection serves at once, without a notice', async () => {
    const p = panel(baseSelected);
    await p.model.load();
    await p.model.changeLanguage('mixed');
    expect(p.saves.map((s) => s.transcription.input_language)).toEqual(['mixed']);
    expect(p.model.get()).toMatchObject({ pending: null, notice: null });
  });

  it('refuses a choice the language cannot use, without a request', async () => {
    const hebrew = view({ models: HEBREW_READY, settings: { ...baseSelected.settings, transcription: { ...baseSelected.settings.transcription, input_language: 'en' } } });
    const p = panel(hebrew);
    await p.model.load();
    await p.model.chooseEngine({ provider: 'local', model: 'ivrit-turbo' });
    expect(p.saves).toEqual([]);
    expect(p.model.get().actionError).toBe(INPUT_UNSUPPORTED);
  });

  it('polls every 2 s while a download runs and every 10 s otherwise; a failed load stops polling', async () => {
    const downloading = view({ models: [{ ...HEBREW_MODELS[0]!, weights: { state: 'downloading', downloaded_bytes: 1, total_bytes: 9 } }] });
    const p = panel(downloading);
    await p.model.load();
    await p.clock.advance(2000);
    expect(p.calls.filter((c) => c === 'load')).toHaveLength(2);
    p.set(baseSelected);
    await p.clock.advance(2000);
    expect(p.calls.filter((c) => c === 'load')).toHaveLength(3);
    await p.clock.advance(9999);
    expect(p.calls.filter((c) => c === 'load')).toHaveLength(3);
    await p.clock.advance(1);
    expect(p.calls.filter((c) => c === 'load')).toHaveLength(4);

    vi.mocked(p.api.load).mockRejectedValueOnce(new SetupError('down'));
    await p.clock.advance(10000);
    expect(p.model.get().loadError).toBe('down');
    expect(p.model.get().view).not.toBeNull();
    expect(p.clock.pending()).toBe(0);
    await p.model.load();
    expect(p.model.get().loadError).toBeNull();
    expect(p.clock.pending()).toBe(1);
  });

  it('changes nothing and polls no more once gone', async () => {
    const p = panel(baseSelected);
    await p.model.load();
    p.model.dispose();
    expect(p.clock.pending()).toBe(0);
    let answer!: (v: SetupView) => void;
    vi.mocked(p.api.load).mockReturnValueOnce(new Promise((r) => (answer = r)));
    const late = new SetupPanelModel({ client: p.api, clock: p.clock, pollMs: 2000, catalog: pageCatalog, onSettingsSaved: () => {} });
    const loading = late.load();
    late.dispose();
    answer(baseSelected);
    await loading;
    expect(late.get().view).toBeNull();
    expect(p.clock.pending()).toBe(0);
  });

  it('checks a stored key once per lifetime: on the local side only the saved provider, on the cloud side every offered one', async () => {
    const cloud = [
      cloudEntry('openai', { credential: 'environment' }),
      cloudEntry('gemini', { credential: 'protected_store' }),
      cloudEntry('grok', { credential: 'protected_store', models: [] }),
    ];
    const onOpenAi = view({ cloud, settings: { ...baseSelected.settings, transcription: { ...baseSelected.settings.transcription, selection: { provider: 'openai', model: 'gpt-transcribe' } } } });
    const local = panel(view({ cloud }));
    await local.model.load();
    await settle();
    expect(local.calls.filter((c) => c.startsWith('check'))).toEqual([]);

    const p = panel(onOpenAi);
    await p.model.load();
    await settle();
    expect(p.model.get().side).toBe('cloud');
    expect(p.calls.filter((c) => c.startsWith('check'))).toEqual(['check openai', 'check gemini']);
    await p.clock.advance(10000);
    p.model.setSide('local');
    p.model.setSide('cloud');
    await settle();
    expect(p.calls.filter((c) => c.startsWith('check'))).toHaveLength(2);
  });

  it('reports a failed key check as the action error and stops its spinner', async () => {
    const p = panel(view({ cloud: [cloudEntry('openai', { credential: 'environment' })] }));
    vi.mocked(p.api.checkCloud).mockRejectedValueOnce(new SetupError('No key is stored for this provider yet, so there is nothing to check.'));
    p.model.setSide('cloud');
    await p.model.load();
    await settle();
    expect(p.model.get()).toMatchObject({ checking: [], actionError: 'No key is stored for this provider yet, so there is nothing to check.' });
  });

  it('imports weights, reloads and asks for a verification; a plain rejection is shown as it is', async () => {
    const importer = vi.fn().mockResolvedValueOnce(null).mockRejectedValueOnce('The file could not be read.');
    const p = panel(baseSelected, { importWeights: importer });
    await p.model.load();
    await p.model.importWeights('ivrit-turbo');
    expect(importer).toHaveBeenCalledWith('ivrit-turbo');
    expect(p.model.get()).toMatchObject({ notice: IMPORT_NOTICE, busy: false });
    await p.model.importWeights('ivrit-turbo');
    expect(p.model.get()).toMatchObject({ notice: null, actionError: 'The file could not be read.', busy: false });
  });

  it('keeps the previous view when an action fails', async () => {
    const p = panel(baseSelected);
    await p.model.load();
    vi.mocked(p.api.modelAction).mockRejectedValueOnce(new SetupError('Wait for inference, downloads or verification to finish. Cancel a download before deleting its files.'));
    await p.model.modelAction('whisper-base-q5-1', 'delete');
    expect(p.model.get()).toMatchObject({ view: baseSelected, busy: false, actionError: expect.stringMatching(/^Wait for inference/) });
  });
});
