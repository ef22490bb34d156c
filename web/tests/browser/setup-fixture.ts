// A scripted setup service for the page tests: the setup view the routes answer, its actions and
// the settings it saved, kept as plain data a test changes between requests. It serves the states
// the real routes reach only slowly or not at all (a running download at a chosen byte, a failed
// worker, an unreachable service).
import { apiError, envelope, type ApiRequest, type FakeApi } from './fake-api';

export interface ScriptedModel {
  id: string;
  display_name: string;
  bytes: number;
  input_languages: string[];
  license: string;
  weights: Record<string, unknown>;
  selected?: boolean;
  loaded?: boolean;
  source_url?: string;
}

export const CATALOGUE: ScriptedModel[] = [
  { id: 'whisper-base-q5-1', display_name: 'Whisper base', bytes: 59_707_625, input_languages: ['en', 'he', 'mixed'], license: 'mit', weights: { state: 'not_installed', resumable_bytes: 0 } },
  {
    id: 'whisper-large-v3-turbo-q5-0',
    display_name: 'Whisper large-v3-turbo',
    bytes: 574_041_195,
    input_languages: ['en', 'he', 'mixed'],
    license: 'mit',
    weights: { state: 'not_installed', resumable_bytes: 0 },
  },
  { id: 'whisper-medium-en-q5-0', display_name: 'Whisper medium.en', bytes: 539_225_533, input_languages: ['en'], license: 'mit', weights: { state: 'not_installed', resumable_bytes: 0 } },
  { id: 'ivrit-turbo', display_name: 'ivrit.ai Whisper large-v3-turbo', bytes: 1_624_555_275, input_languages: ['he'], license: 'apache-2.0', weights: { state: 'not_installed', resumable_bytes: 0 } },
];

export class ScriptedSetup {
  firstRun = false;
  selection = { provider: 'local', model: 'whisper-medium-en-q5-0' };
  inputLanguage = 'en';
  worker: Record<string, unknown> = { state: 'idle' };
  models: ScriptedModel[] = structuredClone(CATALOGUE);
  cloud: Record<string, unknown>[] = [
    { provider: 'openai', models: ['gpt-transcribe', 'whisper-1'], credential: 'protected_store', check: null, verified: false, selected: false },
    { provider: 'gemini', models: ['gemini-2.5-flash'], credential: 'absent', check: null, verified: false, selected: false },
    { provider: 'grok', models: [], credential: 'absent', check: null, verified: false, selected: false },
  ];
  // Answers a model action; by default the weights start downloading.
  onModelAction: (id: string, action: string) => void = (id, action) => {
    const m = this.models.find((x) => x.id === id)!;
    if (action === 'download') m.weights = { state: 'downloading', downloaded_bytes: 0, total_bytes: m.bytes };
    if (action === 'cancel') m.weights = { state: 'not_installed', resumable_bytes: 1_000_000 };
    if (action === 'delete') m.weights = { state: 'not_installed', resumable_bytes: 0 };
  };
  checkOutcome: 'accepted' | 'rejected' | 'unreachable' = 'accepted';
  // While set, GET /api/v1/setup fails with this status.
  failLoads: number | null = null;
  readonly puts: unknown[] = [];
  readonly actions: string[] = [];

  view(): unknown {
    return {
      mode: 'desktop',
      first_run: this.firstRun,
      settings: {
        ui_language: 'en',
        transcription: {
          selection: this.selection,
          input_language: this.inputLanguage,
          output_language: { mode: 'preserve' },
          vocabulary: { hints: [], corrections: [], snippets: [] },
          cleanup: { mode: 'off' },
        },
      },
      runtime: {
        worker: this.worker,
        execution: { requested: 'automatic', cpu_available: true, gpu_available: false, fallback_reason: null },
        hardware: { architecture: 'x86_64', cpu_threads: 8, available_ram_bytes: 4 * 2 ** 30 },
        external_server: false,
        models_dir: '/home/user/.local/share/pellwick/models',
      },
      models: this.models.map((m) => ({
        sha256: 'c0ffee'.repeat(10) + 'abcd',
        file_name: `ggml-${m.id}.bin`,
        source_url: `https://models.example/pellwick-models/whisper/resolve/1/ggml-${m.id}.bin`,
        source_name: 'pellwick-models/whisper',
        notes: 'Multilingual.',
        compatibility_issue: null,
        ...m,
        selected: this.selection.provider === 'local' && this.selection.model === m.id,
        loaded: this.worker.state === 'ready' && this.worker.model === m.id,
      })),
      cloud: this.cloud.map((c) => ({ ...c, selected: c.provider === this.selection.provider })),
    };
  }

  install(api: FakeApi): void {
    const view = () => envelope(this.view());
    api.routes.set('GET /api/v1/setup', () => (this.failLoads !== null ? apiError('storage_failed', 'Down.', this.failLoads) : view()));
    api.routes.set('PUT /api/v1/settings', (request: ApiRequest) => {
      const data = (JSON.parse(request.body) as { data: { transcription: { selection: { provider: string; model: string }; input_language: string } } }).data;
      this.puts.push(data);
      this.selection = data.transcription.selection;
      this.inputLanguage = data.transcription.input_language;
      this.firstRun = false;
      return envelope(data);
    });
    for (const m of this.models) {
      for (const action of ['download', 'cancel', 'verify', 'delete']) {
        api.routes.set(`POST /api/v1/setup/models/${m.id}/${action}`, () => {
          this.actions.push(`${m.id} ${action}`);
          this.onModelAction(m.id, action);
          return view();
        });
      }
    }
    for (const action of ['stop', 'retry']) {
      api.routes.set(`POST /api/v1/setup/runtime/${action}`, () => {
        this.actions.push(`runtime ${action}`);
        return view();
      });
    }
    for (const provider of ['openai', 'gemini']) {
      api.routes.set(`POST /api/v1/setup/cloud/${provider}/test`, () => {
        this.actions.push(`check ${provider}`);
        const entry = this.cloud.find((c) => c.provider === provider)!;
        if (entry.credential === 'absent') return apiError('provider_unavailable', 'No key.', 400);
        entry.check = { outcome: this.checkOutcome, checked_at_ms: 1_700_000_000_000 };
        return view();
      });
    }
  }

  model(id: string): ScriptedModel {
    return this.models.find((m) => m.id === id)!;
  }
}
