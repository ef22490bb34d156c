import { describe, expect, it } from 'vitest';
import { ApiRequestError } from '../../../bridge/api';
import { FakeClock, settle } from '../../../core/clock-fake';
import { deferred, type Deferred } from '../../../core/shell-fake';
import { DEFAULT_SETTINGS, enabledVocabulary, SettingsPoll, STILL_SWITCHING, type PageSettings, type SettingsDeps } from './settings-source';

const view = (settings: PageSettings) => ({ models: [], cloud: [], runtime: { worker: { state: 'stopped' } }, settings });
const cloud = (model: string): PageSettings => ({ ...DEFAULT_SETTINGS, transcription: { ...DEFAULT_SETTINGS.transcription, selection: { provider: 'openai', model } } });
const PROVIDERS = { providers: [{ id: 'openai', name: 'OpenAI', configured: true, available: true }] };

// A scripted API: setup reads wait for the test; the rest answer at once.
function fakeDeps() {
  const setups: Deferred<unknown>[] = [];
  const saves: unknown[] = [];
  let saveAnswer: (body: PageSettings) => unknown = (body) => body;
  const deps: SettingsDeps = {
    clock: new FakeClock(),
    async request(address, init) {
      if (address === '/api/v1/setup') {
        const d = deferred<unknown>();
        setups.push(d);
        return d.promise;
      }
      if (address === '/api/v1/settings') {
        const body = JSON.parse(String(init?.body)).data as PageSettings;
        saves.push(body);
        return saveAnswer(body);
      }
      if (address === '/api/v1/vocabulary') return { hints: [{ text: 'Ziduvid', enabled: true }, { text: 'off', enabled: false }], corrections: [], snippets: [] };
      throw new Error(address);
    },
    async plain(address) {
      if (address === '/api/v1/health') return { ok: true, body: { status: 'ok' } };
      return { ok: true, body: PROVIDERS };
    },
  };
  return { deps, setups, saves, setSaveAnswer: (f: typeof saveAnswer) => (saveAnswer = f) };
}

describe('SettingsPoll', () => {
  it('drops a setup read that was sent before a save and answered after it', async () => {
    const { deps, setups, saves } = fakeDeps();
    const poll = new SettingsPoll(() => {}, deps);
    poll.start();
    expect(setups).toHaveLength(1);
    await poll.save(cloud('saved-model'));
    expect(saves).toHaveLength(1);
    setups[0]?.resolve(view(cloud('stale-model')));
    await settle();
    expect(poll.get().settings.transcription.selection.model).toBe('saved-model');
    expect(poll.get().settingsRead).toBe(true);
    // The next read started after the save and is taken.
    await (deps.clock as FakeClock).advance(3000);
    setups[1]?.resolve(view(cloud('server-model')));
    await settle();
    expect(poll.get().settings.transcription.selection.model).toBe('server-model');
    poll.stop();
  });

  it('offers options only once setup, dictionary and providers are read and the engine is configured', async () => {
    const { deps, setups } = fakeDeps();
    let told = 0;
    const poll = new SettingsPoll(() => told++, deps);
    expect(poll.current()).toEqual({ language: 'en', options: null, loading: true });
    poll.start();
    setups[0]?.resolve(view({ ...DEFAULT_SETTINGS, transcription: { ...DEFAULT_SETTINGS.transcription, input_language: 'en' } }));
    await settle();
    await settle();
    const offered = poll.current();
    expect(offered.loading).toBe(false);
    expect(offered.options?.selection).toEqual({ provider: 'openai', model: 'gpt-transcribe' });
    expect(offered.options?.vocabulary).toEqual({ hints: ['Ziduvid'], corrections: [], snippets: [] });
    expect(poll.get().connection).toBe('online');
    expect(told).toBeGreaterThan(0);
    poll.stop();
  });

  it('changes nothing, for its views or the session, when a later read brings the same', async () => {
    const { deps, setups } = fakeDeps();
    let offered = 0;
    const poll = new SettingsPoll(() => offered++, deps);
    let renders = 0;
    poll.subscribe(() => renders++);
    poll.start();
    setups[0]?.resolve(view(cloud('gpt-transcribe')));
    await settle();
    await settle();
    const [state, options, told, rendered] = [poll.get(), poll.current().options, offered, renders];
    expect(options).not.toBeNull();
    for (let read = 1; read <= 3; read++) {
      await (deps.clock as FakeClock).advance(3000);
      setups[read]?.resolve(view(cloud('gpt-transcribe')));
      await settle();
      await settle();
    }
    expect(setups).toHaveLength(4);
    expect(poll.get()).toBe(state);
    expect(poll.current().options).toBe(options);
    expect([offered, renders]).toEqual([told, rendered]);
    poll.stop();
  });

  it('offers a stored dictionary at once, and a read sent before it does not bring back the old one', async () => {
    const { deps, setups } = fakeDeps();
    const reads: Deferred<unknown>[] = [];
    const request = deps.request;
    deps.request = (address, init) => {
      if (address !== '/api/v1/vocabulary') return request(address, init);
      const d = deferred<unknown>();
      reads.push(d);
      return d.promise;
    };
    const poll = new SettingsPoll(() => {}, deps);
    poll.start();
    setups[0]?.resolve(view(DEFAULT_SETTINGS));
    await settle();
    expect(reads).toHaveLength(1);
    poll.vocabularySaved({ hints: [{ text: 'Pellwick', enabled: true }, { text: 'quiet', enabled: false }], corrections: [], snippets: [{ phrase: 'sig', text: 'Regards', enabled: true }] });
    const stored = { hints: ['Pellwick'], corrections: [], snippets: [{ phrase: 'sig', text: 'Regards' }] };
    await settle();
    expect(poll.current().options?.vocabulary).toEqual(stored);
    reads[0]?.resolve({ hints: [{ text: 'Ziduvid', enabled: true }], corrections: [], snippets: [] });
    await settle();
    expect(poll.current().options?.vocabulary).toEqual(stored);
    poll.stop();
  });

  it('keeps edited settings on a failed save and says when models are being switched', async () => {
    const { deps, setSaveAnswer } = fakeDeps();
    const poll = new SettingsPoll(() => {}, deps);
    setSaveAnswer(() => {
      throw new ApiRequestError('conflict', 409, 'idempotency_conflict');
    });
    await expect(poll.save(cloud('edited'))).resolves.toBe(STILL_SWITCHING);
    expect(poll.get()).toMatchObject({ settingsOk: false, saveError: STILL_SWITCHING });
    expect(poll.get().settings.transcription.selection.model).toBe('edited');
    expect(poll.current().options).toBeNull();
  });

  it('lets a providers read slower than the setup reads finish instead of starting it again', async () => {
    const { deps, setups } = fakeDeps();
    const providers: Deferred<{ ok: boolean; body: unknown }>[] = [];
    deps.plain = (address) => {
      if (address === '/api/v1/health') return Promise.resolve({ ok: true, body: { status: 'ok' } });
      const d = deferred<{ ok: boolean; body: unknown }>();
      providers.push(d);
      return d.promise;
    };
    const poll = new SettingsPoll(() => {}, deps);
    poll.start();
    for (let read = 0; read < 3; read++) {
      setups[read]?.resolve(view(DEFAULT_SETTINGS));
      await settle();
      await (deps.clock as FakeClock).advance(3000);
    }
    expect(poll.get().connection).toBe('checking');
    expect(providers).toHaveLength(1);
    providers[0]?.resolve({ ok: true, body: PROVIDERS });
    await settle();
    expect(poll.get().connection).toBe('online');
    poll.stop();
  });

  it('goes offline when health does not say ok, and a reconnect checks again', async () => {
    const { deps, setups } = fakeDeps();
    let healthy = false;
    deps.plain = async (address) => (address === '/api/v1/health' ? { ok: true, body: { status: healthy ? 'ok' : 'starting' } } : { ok: true, body: PROVIDERS });
    const poll = new SettingsPoll(() => {}, deps);
    poll.start();
    setups[0]?.resolve(view(DEFAULT_SETTINGS));
    await settle();
    await settle();
    expect(poll.get().connection).toBe('offline');
    healthy = true;
    poll.reconnect();
    expect(poll.get().connection).toBe('checking');
    await settle();
    expect(poll.get().connection).toBe('online');
    poll.stop();
  });
});

describe('enabledVocabulary', () => {
  it('keeps the enabled entries in the settings form and refuses another shape', () => {
    expect(
      enabledVocabulary({
        hints: [{ text: 'a', enabled: true }],
        corrections: [
          { from: 'x', to: 'y', enabled: true, id: '1' },
          { from: 'p', to: 'q', enabled: false },
        ],
        snippets: [{ phrase: 'sig', text: 'Regards', enabled: true }],
      }),
    ).toEqual({ hints: ['a'], corrections: [{ from: 'x', to: 'y' }], snippets: [{ phrase: 'sig', text: 'Regards' }] });
    expect(enabledVocabulary({ hints: [] })).toBeNull();
  });
});
