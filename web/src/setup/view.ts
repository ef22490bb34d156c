// The setup view: what GET /api/v1/setup and every setup action answer. Read as far as the setup
// screens need it; a document without the parts every screen relies on is refused whole, and a
// field of the wrong type inside an accepted document reads as its empty form.
import { isRecord } from '../bridge/api';
import type { InputLanguage } from '../catalog/catalog';
import { isTranscriptionOptions, type TranscriptionOptions } from '../capture/options';

export type WorkerState =
  | { state: 'idle' }
  | { state: 'missing_runtime'; detail: string }
  | { state: 'missing_weights'; model: string }
  | { state: 'starting'; model: string }
  | { state: 'ready'; model: string; device: string; backend: string; restarts: number }
  | { state: 'failed'; model: string; error: string; restarts: number }
  | { state: 'stopping'; model: string };

export type ExecutionChoice = 'automatic' | 'cpu' | 'gpu';

export interface Execution {
  requested: ExecutionChoice;
  cpu_available: boolean;
  gpu_available: boolean;
  fallback_reason: string | null;
}

export interface Hardware {
  architecture: string;
  cpu_threads: number;
  available_ram_bytes: number | null;
}

export interface Runtime {
  worker: WorkerState;
  execution?: Execution;
  hardware?: Hardware;
  external_server: boolean;
  models_dir?: string;
}

export type Weights =
  | { state: 'not_installed'; resumable_bytes: number }
  | { state: 'downloading'; downloaded_bytes: number; total_bytes: number | null }
  | { state: 'verifying'; bytes: number }
  | { state: 'installed'; origin: string; verified_at_ms: number }
  | { state: 'failed'; error: string };

export interface SmokeTest {
  sample: string;
  language: string;
  backend: string;
  elapsed_ms: number;
  word_errors: number;
  reference_words: number;
}

export interface SmokeTests {
  host: string;
  date: string;
  scope: string;
  tests: SmokeTest[];
}

export interface ModelMetadata {
  family: string;
  precision: string;
  attribution: string;
}

export interface SetupModel {
  id: string;
  display_name: string;
  bytes: number;
  sha256: string;
  file_name: string;
  // Where the weights are downloaded from.
  source_url: string;
  source_name: string;
  license: string;
  notes: string;
  input_languages: InputLanguage[];
  compatibility_issue: string | null;
  selected: boolean;
  loaded: boolean;
  metadata?: ModelMetadata;
  smoke_tests?: SmokeTests;
  weights: Weights;
}

export type Credential = 'absent' | 'unreadable' | 'environment' | 'protected_store';
export type CheckOutcome = 'accepted' | 'rejected' | 'unreachable';

export interface CloudEntry {
  provider: string;
  models: string[];
  credential: Credential;
  check: { outcome: CheckOutcome; checked_at_ms: number } | null;
  verified: boolean;
  selected: boolean;
}

// The transcription settings document; the setup screens change only the selection and the two
// languages and always send the whole document back.
export interface SetupSettings {
  ui_language: string;
  transcription: TranscriptionOptions;
}

export interface SetupView {
  mode: string;
  first_run: boolean;
  settings: SetupSettings;
  runtime: Runtime;
  models: SetupModel[];
  cloud: CloudEntry[];
}

export const INVALID_SETUP = 'The server returned an invalid setup document.';

const LANGUAGES: readonly string[] = ['en', 'he', 'mixed'];
const CREDENTIALS: readonly string[] = ['absent', 'unreadable', 'environment', 'protected_store'];
const OUTCOMES: readonly string[] = ['accepted', 'rejected', 'unreachable'];
const CHOICES: readonly string[] = ['automatic', 'cpu', 'gpu'];

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}
function count(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}
function optionalCount(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}
function optionalText(value: unknown): string | null {
  return typeof value === 'string' ? value : null;
}
function strings(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];
}

function worker(value: Record<string, unknown>): WorkerState {
  const model = text(value.model);
  switch (value.state) {
    case 'missing_runtime':
      return { state: 'missing_runtime', detail: text(value.detail) };
    case 'missing_weights':
    case 'starting':
    case 'stopping':
      return { state: value.state, model };
    case 'ready':
      return { state: 'ready', model, device: text(value.device), backend: text(value.backend), restarts: count(value.restarts) };
    case 'failed':
      return { state: 'failed', model, error: text(value.error), restarts: count(value.restarts) };
    default:
      return { state: 'idle' };
  }
}

function weights(value: unknown): Weights {
  const w = isRecord(value) ? value : {};
  switch (w.state) {
    case 'downloading':
      return { state: 'downloading', downloaded_bytes: count(w.downloaded_bytes), total_bytes: optionalCount(w.total_bytes) };
    case 'verifying':
      return { state: 'verifying', bytes: count(w.bytes) };
    case 'installed':
      return { state: 'installed', origin: text(w.origin), verified_at_ms: count(w.verified_at_ms) };
    case 'failed':
      return { state: 'failed', error: text(w.error) };
    default:
      return { state: 'not_installed', resumable_bytes: count(w.resumable_bytes) };
  }
}

function smokeTests(value: unknown): SmokeTests | undefined {
  if (!isRecord(value)) return undefined;
  const tests = Array.isArray(value.tests) ? value.tests.filter(isRecord) : [];
  return {
    host: text(value.host),
    date: text(value.date),
    scope: text(value.scope),
    tests: tests.map((t) => ({
      sample: text(t.sample),
      language: text(t.language),
      backend: text(t.backend),
      elapsed_ms: count(t.elapsed_ms),
      word_errors: count(t.word_errors),
      reference_words: count(t.reference_words),
    })),
  };
}

function model(value: Record<string, unknown>): SetupModel {
  const metadata = isRecord(value.metadata)
    ? { family: text(value.metadata.family), precision: text(value.metadata.precision), attribution: text(value.metadata.attribution) }
    : undefined;
  const tests = smokeTests(value.smoke_tests);
  return {
    id: text(value.id),
    display_name: text(value.display_name),
    bytes: count(value.bytes),
    sha256: text(value.sha256),
    file_name: text(value.file_name),
    source_url: text(value.source_url),
    source_name: text(value.source_name),
    license: text(value.license),
    notes: text(value.notes),
    input_languages: strings(value.input_languages).filter((l): l is InputLanguage => LANGUAGES.includes(l)),
    compatibility_issue: optionalText(value.compatibility_issue),
    selected: value.selected === true,
    loaded: value.loaded === true,
    ...(metadata === undefined ? {} : { metadata }),
    ...(tests === undefined ? {} : { smoke_tests: tests }),
    weights: weights(value.weights),
  };
}

function cloud(value: Record<string, unknown>): CloudEntry {
  const check = isRecord(value.check) && typeof value.check.outcome === 'string' && OUTCOMES.includes(value.check.outcome)
    ? { outcome: value.check.outcome as CheckOutcome, checked_at_ms: count(value.check.checked_at_ms) }
    : null;
  const credential = typeof value.credential === 'string' && CREDENTIALS.includes(value.credential) ? (value.credential as Credential) : 'absent';
  return {
    provider: text(value.provider),
    models: strings(value.models),
    credential,
    check,
    verified: value.verified === true,
    selected: value.selected === true,
  };
}

function execution(value: unknown): Execution | undefined {
  if (!isRecord(value)) return undefined;
  const requested = typeof value.requested === 'string' && CHOICES.includes(value.requested) ? (value.requested as ExecutionChoice) : 'automatic';
  return {
    requested,
    cpu_available: value.cpu_available === true,
    gpu_available: value.gpu_available === true,
    fallback_reason: optionalText(value.fallback_reason),
  };
}

function hardware(value: unknown): Hardware | undefined {
  if (!isRecord(value)) return undefined;
  return { architecture: text(value.architecture), cpu_threads: count(value.cpu_threads), available_ram_bytes: optionalCount(value.available_ram_bytes) };
}

// The checked view, or null when the document lacks what every screen relies on.
export function parseSetupView(data: unknown): SetupView | null {
  if (!isRecord(data) || !Array.isArray(data.models) || !Array.isArray(data.cloud)) return null;
  const runtime = data.runtime;
  if (!isRecord(runtime) || !isRecord(runtime.worker) || typeof runtime.worker.state !== 'string') return null;
  const settings = data.settings;
  if (!isRecord(settings) || !isTranscriptionOptions(settings.transcription)) return null;
  const exec = execution(runtime.execution);
  const hw = hardware(runtime.hardware);
  return {
    mode: text(data.mode),
    first_run: data.first_run === true,
    settings: { ui_language: typeof settings.ui_language === 'string' ? settings.ui_language : 'en', transcription: settings.transcription },
    runtime: {
      worker: worker(runtime.worker),
      ...(exec === undefined ? {} : { execution: exec }),
      ...(hw === undefined ? {} : { hardware: hw }),
      external_server: runtime.external_server === true,
      ...(typeof runtime.models_dir === 'string' ? { models_dir: runtime.models_dir } : {}),
    },
    models: data.models.filter(isRecord).map(model),
    cloud: data.cloud.filter(isRecord).map(cloud),
  };
}

// The view keeps its poll short while something on the runtime side is moving.
export function viewBusy(view: SetupView): boolean {
  const w = view.runtime.worker.state;
  if (w === 'starting' || w === 'stopping') return true;
  return view.models.some((m) => m.weights.state === 'downloading' || m.weights.state === 'verifying');
}

export function savedLanguage(view: SetupView): InputLanguage {
  const l = view.settings.transcription.input_language;
  return typeof l === 'string' && LANGUAGES.includes(l) ? (l as InputLanguage) : 'en';
}
