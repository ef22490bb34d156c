// The transcription settings the whole page shares: read from the setup view at start and 3 s after
// every read, saved at once on every change; a read started before the latest save is dropped.
// After each read a reconnect round re-reads health, providers and the dictionary, unless the last
// one is still out (the status chip's "check again" aborts it and starts anew). From these it offers the session owner its options. Runs on the
// page's thread; time through the injected clock.
import { apiRequest, ApiRequestError, envelopeInit, isRecord } from '../../../bridge/api';
import { languageProblem, pageCatalog, type InputLanguage, type OutputLanguage } from '../../../catalog/catalog';
import { isTranscriptionOptions, type TranscriptionOptions } from '../../../capture/options';
import { systemClock, type Clock, type TimerHandle } from '../../../core/clock';
import { keepSame } from '../../../core/same';
import { createStore, type Store } from '../../../core/store';
import type { SessionSettings } from '../../../session/owner';
import { readiness, type Connection, type Readiness, type SpeechProvider } from '../root/readiness';

const READ_EVERY_MS = 3000;
const LANGUAGES: readonly string[] = ['en', 'he', 'mixed'];

export const STILL_SWITCHING = 'Pellwick Ziduvid is still switching models. Try that again in a moment.';
const SAVE_FAILED = 'The settings were not saved. Try again.';

export interface PageSettings {
  ui_language: string;
  transcription: TranscriptionOptions;
}

export const DEFAULT_SETTINGS: PageSettings = {
  ui_language: 'en',
  transcription: {
    selection: { provider: 'openai', model: 'gpt-transcribe' },
    input_language: 'en',
    output_language: { mode: 'preserve' },
    vocabulary: { hints: [], corrections: [], snippets: [] },
    cleanup: { mode: 'off' },
  },
};

export function settingsFromSetup(view: unknown): SessionSettings {
  const settings = isRecord(view) ? view.settings : undefined;
  const options = isRecord(settings) ? settings.transcription : undefined;
  if (!isTranscriptionOptions(options)) return { language: 'en', options: null, loading: false };
  return { language: inputLanguage(options), options, loading: false };
}

function inputLanguage(options: TranscriptionOptions): string {
  return typeof options.input_language === 'string' && LANGUAGES.includes(options.input_language) ? options.input_language : 'en';
}

// The settings document of a setup view the page accepts, else null.
export function setupSettings(view: unknown): PageSettings | null {
  if (!isRecord(view) || !Array.isArray(view.models) || !Array.isArray(view.cloud)) return null;
  if (!isRecord(view.runtime) || !isRecord(view.runtime.worker) || typeof view.runtime.worker.state !== 'string') return null;
  return savedSettings(view.settings);
}

function savedSettings(value: unknown): PageSettings | null {
  if (!isRecord(value) || !isTranscriptionOptions(value.transcription)) return null;
  return { ui_language: typeof value.ui_language === 'string' ? value.ui_language : 'en', transcription: value.transcription };
}

export type Vocabulary = { hints: string[]; corrections: { from: string; to: string }[]; snippets: { phrase: string; text: string }[] };

// The enabled entries of a dictionary document, in the settings' form; null for another shape.
export function enabledVocabulary(document: unknown): Vocabulary | null {
  if (!isRecord(document)) return null;
  const { hints, corrections, snippets } = document;
  if (!Array.isArray(hints) || !Array.isArray(corrections) || !Array.isArray(snippets)) return null;
  const on = (e: unknown): e is Record<string, unknown> => isRecord(e) && e.enabled !== false;
  const text = (v: unknown) => (typeof v === 'string' ? v : '');
  return {
    hints: hints.filter(on).map((h) => text(h.text)),
    corrections: corrections.filter(on).map((c) => ({ from: text(c.from), to: text(c.to) })),
    snippets: snippets.filter(on).map((s) => ({ phrase: text(s.phrase), text: text(s.text) })),
  };
}

export function providerList(body: unknown): SpeechProvider[] | null {
  if (!isRecord(body) || !Array.isArray(body.providers)) return null;
  return body.providers.filter(isRecord).map((p) => ({
    id: String(p.id ?? ''),
    name: typeof p.name === 'string' ? p.name : '',
    configured: p.configured === true,
    available: p.available === true,
    ...(Array.isArray(p.models) ? { models: p.models.filter((m): m is string => typeof m === 'string') } : {}),
  }));
}

export interface SettingsState {
  settings: PageSettings;
  settingsOk: boolean;
  settingsRead: boolean;
  vocabularyOk: boolean;
  vocabularyRead: boolean;
  connection: Connection;
  providers: SpeechProvider[];
  providersRead: boolean;
  saveError: string | null;
}

export interface SettingsDeps {
  // An envelope route's `data`; throws ApiRequestError.
  request(address: string, init?: RequestInit): Promise<unknown>;
  // A plain JSON route: whether it answered success, and its body.
  plain(address: string, signal: AbortSignal): Promise<{ ok: boolean; body: unknown }>;
  clock: Clock;
}

export const pageSettingsDeps: SettingsDeps = {
  request: apiRequest,
  async plain(address, signal) {
    const response = await fetch(address, { signal });
    let body: unknown;
    try {
      body = await response.json();
    } catch {
      body = undefined;
    }
    return { ok: response.ok, body };
  },
  clock: systemClock,
};

export function capabilityIssue(settings: PageSettings): string | null {
  const t = settings.transcription;
  return languageProblem(pageCatalog, {
    selection: t.selection,
    input_language: inputLanguage(t) as InputLanguage,
    output_language: (isRecord(t.output_language) ? t.output_language : { mode: 'preserve' }) as OutputLanguage,
  });
}

export class SettingsPoll implements Store<SettingsState> {
  private readonly store = createStore<SettingsState>({
    settings: DEFAULT_SETTINGS,
    settingsOk: false,
    settingsRead: false,
    vocabularyOk: false,
    vocabularyRead: false,
    connection: 'checking',
    providers: [],
    providersRead: false,
    saveError: null,
  });
  private generation = 0;
  // Raised by each stored dictionary, so a read that started before it cannot bring back the old one.
  private vocabularyGeneration = 0;
  private round: AbortController | null = null;
  private timer: TimerHandle | null = null;
  private running = false;
  private offer: SessionSettings = { language: 'en', options: null, loading: true };

  constructor(
    private readonly changed: () => void,
    private readonly deps: SettingsDeps = pageSettingsDeps,
  ) {}

  get = () => this.store.get();
  subscribe = (listener: () => void) => this.store.subscribe(listener);

  // What the session owner reads for a dictation.
  current = (): SessionSettings => this.offer;

  readiness(): Readiness {
    const s = this.get();
    return readiness({ selection: s.settings.transcription.selection, connection: s.connection, providers: s.providers, settingsOk: s.settingsOk, settingsRead: s.settingsRead });
  }

  start(): void {
    if (this.running) return;
    this.running = true;
    void this.read();
  }

  stop(): void {
    this.running = false;
    if (this.timer !== null) this.deps.clock.clearTimeout(this.timer);
    this.timer = null;
    this.round?.abort();
    this.round = null;
  }

  // The status chip's action: check again at once.
  reconnect(): void {
    this.update({ connection: 'checking' });
    this.startRound();
  }

  // Answers the sentence of a failed save, for a caller that shows it where the user acted; null
  // once saved, or when a later save took its place.
  async save(settings: PageSettings): Promise<string | null> {
    const generation = ++this.generation;
    this.update({ settings, saveError: null });
    try {
      const saved = savedSettings(await this.deps.request('/api/v1/settings', envelopeInit('PUT', settings)));
      if (saved === null) throw new Error(SAVE_FAILED);
      if (generation !== this.generation) return null;
      this.update({ settings: this.withVocabulary(saved), settingsOk: true });
      return null;
    } catch (error) {
      if (generation !== this.generation) return null;
      const conflict = error instanceof ApiRequestError && error.code === 'idempotency_conflict';
      const sentence = conflict ? STILL_SWITCHING : error instanceof Error ? error.message : SAVE_FAILED;
      this.update({ settingsOk: false, saveError: sentence });
      return sentence;
    }
  }

  // A dictionary the service has just stored: the next dictation uses its enabled entries.
  vocabularySaved(document: unknown): void {
    this.vocabularyGeneration++;
    const vocabulary = enabledVocabulary(document);
    if (vocabulary === null) return;
    const s = this.get().settings;
    this.update({ settings: { ...s, transcription: { ...s.transcription, vocabulary } }, vocabularyOk: true, vocabularyRead: true });
  }

  private async read(): Promise<void> {
    const generation = this.generation;
    let settings: PageSettings | null = null;
    try {
      settings = setupSettings(await this.deps.request('/api/v1/setup'));
    } catch {
      settings = null;
    }
    if (!this.running) return;
    if (generation === this.generation) {
      if (settings !== null) this.update({ settings: this.withVocabulary(settings), settingsOk: true, settingsRead: true });
      else this.update({ settingsOk: false, settingsRead: true });
    } else {
      this.update({ settingsRead: true });
    }
    // A round still out is left to finish: started again every read, a service slower to answer
    // than the reads come would never be heard, and the page would say "Connecting…" meanwhile.
    if (this.round === null) this.startRound();
    this.timer = this.deps.clock.setTimeout(() => {
      this.timer = null;
      void this.read();
    }, READ_EVERY_MS);
  }

  private startRound(): void {
    this.round?.abort();
    const round = new AbortController();
    this.round = round;
    const { signal } = round;
    const health = this.deps.plain('/api/v1/health', signal).then((a) => a.ok && isRecord(a.body) && a.body.status === 'ok');
    const providers = this.deps.plain('/api/v1/providers', signal).then((a) => (a.ok ? providerList(a.body) : null));
    const connection = Promise.all([health, providers]).then(
      ([up, list]) => {
        if (signal.aborted) return;
        if (up && list !== null) this.update({ providers: list, providersRead: true, connection: 'online' });
        else this.update({ providersRead: true, connection: 'offline' });
      },
      () => {
        if (!signal.aborted) this.update({ providersRead: true, connection: 'offline' });
      },
    );
    const vocabularyGeneration = this.vocabularyGeneration;
    const dictionary = this.deps.request('/api/v1/vocabulary', { signal }).then(
      (document) => {
        if (signal.aborted || vocabularyGeneration !== this.vocabularyGeneration) return;
        const vocabulary = enabledVocabulary(document);
        if (vocabulary === null) {
          this.update({ vocabularyOk: false, vocabularyRead: true });
          return;
        }
        const s = this.get().settings;
        this.update({ settings: { ...s, transcription: { ...s.transcription, vocabulary } }, vocabularyOk: true, vocabularyRead: true });
      },
      () => {
        if (!signal.aborted) this.update({ vocabularyOk: false, vocabularyRead: true });
      },
    );
    void Promise.allSettled([connection, dictionary]).then(() => {
      if (this.round === round) this.round = null;
    });
  }

  private withVocabulary(settings: PageSettings): PageSettings {
    return { ...settings, transcription: { ...settings.transcription, vocabulary: this.get().settings.transcription.vocabulary } };
  }

  // A read that brings what the page already has changes nothing: every 3 s it otherwise handed
  // the views new objects and rendered the page again for nothing.
  private update(patch: Partial<SettingsState>): void {
    const now = this.store.get();
    this.store.set(keepSame(now, { ...now, ...patch }));
    const s = this.get();
    const ready = this.readiness();
    const options = s.settingsOk && s.vocabularyOk && ready.configured && capabilityIssue(s.settings) === null ? s.settings.transcription : null;
    const next: SessionSettings = { language: inputLanguage(s.settings.transcription), loading: !s.settingsRead || !s.vocabularyRead || !s.providersRead, options };
    const prev = this.offer;
    if (prev.language !== next.language || prev.loading !== next.loading || prev.options !== next.options) {
      this.offer = next;
      this.changed();
    }
  }
}
