// Setup views for tests: catalogue-shaped models and cloud entries, changed per case.
import type { CloudEntry, Runtime, SetupModel, SetupView } from './view';

export function model(id: string, bytes: number, languages: SetupModel['input_languages'], extra: Partial<SetupModel> = {}): SetupModel {
  return {
    id,
    display_name: id,
    bytes,
    sha256: 'ab'.repeat(32),
    file_name: `ggml-${id}.bin`,
    source_url: `https://models.example/pellwick-models/whisper/resolve/1/ggml-${id}.bin`,
    source_name: 'pellwick-models/whisper',
    license: 'mit',
    notes: '',
    input_languages: languages,
    compatibility_issue: null,
    selected: false,
    loaded: false,
    weights: { state: 'not_installed', resumable_bytes: 0 },
    ...extra,
  };
}

export const INSTALLED = { state: 'installed', origin: 'download', verified_at_ms: 1_700_000_000_000 } as const;

// The multilingual and Hebrew rows of the catalogue that the recommendation looks at.
export const HEBREW_MODELS: SetupModel[] = [
  model('whisper-tiny-q5-1', 32_152_673, ['en', 'he', 'mixed']),
  model('whisper-base-q5-1', 59_707_625, ['en', 'he', 'mixed']),
  model('whisper-small-q5-1', 190_085_487, ['en', 'he', 'mixed']),
  model('whisper-large-v3-turbo-q5-0', 574_041_195, ['en', 'he', 'mixed']),
  model('ivrit-turbo', 1_624_555_275, ['he'], { license: 'apache-2.0' }),
  model('ivrit-large-v3', 3_095_033_483, ['he'], { license: 'apache-2.0' }),
];

export function runtime(extra: Partial<Runtime> = {}): Runtime {
  return { worker: { state: 'idle' }, external_server: false, ...extra };
}

export function cloudEntry(provider: string, extra: Partial<CloudEntry> = {}): CloudEntry {
  return { provider, models: ['gpt-transcribe'], credential: 'absent', check: null, verified: false, selected: false, ...extra };
}

export function view(extra: Partial<SetupView> = {}): SetupView {
  return {
    mode: 'desktop',
    first_run: false,
    settings: {
      ui_language: 'en',
      transcription: {
        selection: { provider: 'local', model: 'whisper-base-q5-1' },
        input_language: 'en',
        output_language: { mode: 'preserve' },
        vocabulary: { hints: [], corrections: [], snippets: [] },
        cleanup: { mode: 'off' },
      },
    },
    runtime: runtime(),
    models: HEBREW_MODELS,
    cloud: [cloudEntry('openai')],
    ...extra,
  };
}
