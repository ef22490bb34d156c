// The text models section's rules: reading the local text model view, what a model row says and
// offers, the processor line, the pinned source address, and the cloud providers' rows. Pure.
import { isRecord } from '../bridge/api';
import type { ModelChoice } from '../modes/catalog';
import { downloadable } from '../setup/catalogue-source';
import { formatBytes, licenceLabel, providerLabel } from '../setup/labels';
import { hasStoredKey } from '../setup/keys';
import type { CloudEntry } from '../setup/view';

export type Processor = 'automatic' | 'cpu' | 'gpu';

export interface LocalWeights {
  state: string;
  downloaded_bytes: number;
  total_bytes: number | null;
  resumable_bytes: number;
  error: string | null;
}

export interface LocalTextModel {
  id: string;
  display_name: string;
  bytes: number;
  license: string;
  notes: string;
  sha256: string;
  source_url: string;
  weights: LocalWeights;
}

export interface LocalView {
  supported: boolean;
  models: LocalTextModel[];
  cpu_available: boolean;
  gpu_available: boolean;
  requested: Processor;
  last_execution: { backend: string; fallback: boolean } | null;
}

export const INVALID_VIEW = 'The server returned an invalid text model view.';

const text = (v: unknown) => (typeof v === 'string' ? v : '');
const count = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

function weights(value: unknown): LocalWeights {
  const w = isRecord(value) ? value : {};
  return {
    state: text(w.state),
    downloaded_bytes: count(w.downloaded_bytes),
    total_bytes: typeof w.total_bytes === 'number' && Number.isFinite(w.total_bytes) ? w.total_bytes : null,
    resumable_bytes: count(w.resumable_bytes),
    error: typeof w.error === 'string' ? w.error : null,
  };
}

// The view, or an error with the sentence to show.
export function readLocalView(value: unknown): LocalView {
  if (!isRecord(value) || !Array.isArray(value.models)) throw new Error(INVALID_VIEW);
  const requested = value.requested === 'cpu' || value.requested === 'gpu' ? value.requested : 'automatic';
  const last = isRecord(value.last_execution) ? { backend: text(value.last_execution.backend), fallback: value.last_execution.fallback === true } : null;
  return {
    supported: value.supported === true,
    models: value.models.filter(isRecord).map((m) => ({
      id: text(m.id),
      display_name: text(m.display_name) || text(m.id),
      bytes: count(m.bytes),
      license: text(m.license),
      notes: text(m.notes),
      sha256: text(m.sha256),
      source_url: text(m.source_url),
      weights: weights(m.weights),
    })),
    cpu_available: value.cpu_available === true,
    gpu_available: value.gpu_available === true,
    requested,
    last_execution: last,
  };
}

export const PROCESSORS: readonly { id: Processor; label: string }[] = [
  { id: 'automatic', label: 'Automatic (GPU with CPU fallback)' },
  { id: 'cpu', label: 'CPU' },
  { id: 'gpu', label: 'GPU' },
];

export function processorDetail(view: LocalView): string {
  const present = (on: boolean) => (on ? 'present' : 'missing');
  let line = `A separate runtime from the one speech recognition uses; this choice does not affect transcription. Packaged runtimes: CPU ${present(view.cpu_available)} · GPU ${present(view.gpu_available)}.`;
  if (view.last_execution !== null) {
    line += ` Last completed text request: ${view.last_execution.backend === 'cpu' ? 'CPU' : 'GPU (Vulkan)'}`;
    if (view.last_execution.fallback) line += ' after GPU fallback';
    line += '.';
  }
  return line;
}

// The notes up to and with their first full stop.
export function firstSentence(notes: string): string {
  const end = notes.indexOf('.');
  return end < 0 ? notes : notes.slice(0, end + 1);
}

export function modelFacts(m: LocalTextModel): string {
  return `${formatBytes(m.bytes)} · ${licenceLabel(m.license)} · ${firstSentence(m.notes)}`;
}

export const installed = (m: LocalTextModel) => m.weights.state === 'installed';
export const working = (m: LocalTextModel) => m.weights.state === 'downloading' || m.weights.state === 'verifying';

export type RowAction = { kind: 'cancel' } | { kind: 'verifying' } | { kind: 'download'; label: string } | null;

export function rowAction(m: LocalTextModel): RowAction {
  if (m.weights.state === 'downloading') return { kind: 'cancel' };
  if (m.weights.state === 'verifying') return { kind: 'verifying' };
  if (installed(m) || !downloadable(m.source_url)) return null;
  if (m.weights.resumable_bytes > 0) return { kind: 'download', label: `Resume download (${formatBytes(m.weights.resumable_bytes)} kept)` };
  return { kind: 'download', label: `Download ${formatBytes(m.bytes)}` };
}

export function statusLine(m: LocalTextModel): string {
  const w = m.weights;
  switch (w.state) {
    case 'installed':
      return 'Downloaded and verified';
    case 'downloading':
      return `Downloading ${formatBytes(w.downloaded_bytes)} of ${formatBytes(w.total_bytes ?? m.bytes)}`;
    case 'verifying':
      return 'Verifying…';
    case 'failed':
      return `Model setup failed: ${w.error ?? 'unknown error'}`;
    default:
      return w.resumable_bytes > 0 ? `Not installed · ${formatBytes(w.resumable_bytes)} of a previous download kept` : 'Not installed';
  }
}

// The progress bar's percentage while downloading with a known total, else null.
export function downloadPercent(m: LocalTextModel): number | null {
  const w = m.weights;
  if (w.state !== 'downloading' || w.total_bytes === null || w.total_bytes <= 0) return null;
  return Math.min(100, Math.round((100 * w.downloaded_bytes) / w.total_bytes));
}

// The page where the pinned weights are shown rather than downloaded.
export function pinnedSource(sourceUrl: string): string {
  return sourceUrl.replace('/resolve/', '/blob/');
}

export function checksumLine(m: LocalTextModel): string {
  return `${formatBytes(m.bytes)} · SHA-256 ${m.sha256.slice(0, 12)}… ·`;
}

// ---- the cloud side ----

export interface CloudRow {
  provider: string;
  name: string;
  key: CloudEntry | null;
  stored: boolean;
  models: string[];
}

// One row per cloud provider with a cloud choice, in the order of each provider's first choice.
export function cloudRows(choices: readonly ModelChoice[], cloud: readonly CloudEntry[]): CloudRow[] {
  const rows: CloudRow[] = [];
  for (const c of choices) {
    const provider = c.selection.provider;
    if (provider === 'local' || c.execution_location !== 'cloud') continue;
    let row = rows.find((r) => r.provider === provider);
    if (row === undefined) {
      const key = cloud.find((e) => e.provider === provider) ?? null;
      row = { provider, name: providerLabel(provider), key, stored: key === null ? c.configured : hasStoredKey(key), models: [] };
      rows.push(row);
    }
    if (c.custom === null && !row.models.includes(c.selection.model)) row.models.push(c.selection.model);
  }
  return rows;
}

export function cloudStatus(row: CloudRow, keyText: string): string {
  if (row.stored) return `${keyText} Ready to assign to a mode. Transcript text and any context you enable are sent to this provider.`;
  if (row.provider === 'openrouter') return 'No key stored. OpenRouter is used for text processing only.';
  return `No key stored. One ${row.name} key serves both transcription and text processing.`;
}
