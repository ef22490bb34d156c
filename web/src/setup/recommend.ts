// Which local model to offer first for a speech language, and the sentence of a model's weights.
// Pure.
import type { InputLanguage } from '../catalog/catalog';
import { formatBytes, formatGiB, localDateTime } from './labels';
import type { Runtime, SetupModel } from './view';

export interface ModelRecommendation {
  best: SetupModel;
  lighter: SetupModel | null;
  stronger: SetupModel | null;
  reason: string;
}

// Best first for each language; a model the catalogue lacks is skipped.
const PREFERRED: Readonly<Record<InputLanguage, readonly string[]>> = {
  he: ['ivrit-turbo', 'whisper-large-v3-turbo-q5-0', 'whisper-small-q5-1', 'whisper-base-q5-1'],
  en: ['whisper-large-v3-turbo-q5-0', 'whisper-medium-en-q5-0', 'whisper-small-en-q5-1', 'whisper-base-en-q5-1'],
  mixed: ['whisper-large-v3-turbo-q5-0', 'whisper-small-q5-1', 'whisper-base-q5-1'],
};

export const INSTALLED_REASON = 'Already downloaded and verified on this computer';
const GPU_BUDGET = 2 ** 31;
const UNKNOWN_MEMORY_BUDGET = 6e8;
const SMALLEST_BUDGET = 1e8;

function freeMemory(bytes: number): string {
  return `${formatGiB(bytes)} GiB RAM free right now`;
}

// The download budget the runtime can take, and why.
export function downloadBudget(runtime: Runtime): { budget: number; reason: string } {
  const ram = runtime.hardware?.available_ram_bytes ?? null;
  if (runtime.execution?.gpu_available === true) {
    return { budget: GPU_BUDGET, reason: `GPU (Vulkan) runtime installed${ram === null ? '' : ` · ${freeMemory(ram)}`}` };
  }
  if (ram !== null) return { budget: Math.max(0.4 * ram, SMALLEST_BUDGET), reason: `CPU runtime · ${freeMemory(ram)}` };
  return { budget: UNKNOWN_MEMORY_BUDGET, reason: 'Memory not reported, so a modest download is offered first' };
}

export function recommendModel(models: readonly SetupModel[], runtime: Runtime, language: InputLanguage): ModelRecommendation | null {
  const candidates = models
    .filter((m) => m.compatibility_issue === null && m.input_languages.includes(language))
    .sort((a, b) => a.bytes - b.bytes);
  if (candidates.length === 0) return null;
  const preferred = PREFERRED[language].map((id) => candidates.find((m) => m.id === id)).filter((m): m is SetupModel => m !== undefined);

  let best: SetupModel;
  let reason: string;
  const installed = candidates.filter((m) => m.weights.state === 'installed');
  if (installed.length > 0) {
    best = installed.find((m) => m.selected) ?? installed.at(-1)!;
    reason = INSTALLED_REASON;
  } else {
    const taken = downloadBudget(runtime);
    best = preferred.find((m) => m.bytes <= taken.budget) ?? candidates[0]!;
    reason = taken.reason;
  }
  const smaller = candidates.filter((m) => m.bytes < best.bytes);
  const lighter = candidates.filter((m) => m.bytes <= best.bytes / 2).at(-1) ?? smaller.at(-1) ?? null;
  const stronger = preferred.find((m) => m.bytes > best.bytes) ?? null;
  return { best, lighter, stronger, reason };
}

export function weightsSentence(model: SetupModel): string {
  const w = model.weights;
  switch (w.state) {
    case 'not_installed':
      return w.resumable_bytes !== 0 ? `Not installed · ${formatBytes(w.resumable_bytes)} of a previous download kept` : 'Not installed';
    case 'downloading':
      return `Downloading ${formatBytes(w.downloaded_bytes)} of ${w.total_bytes === null ? 'unknown size' : formatBytes(w.total_bytes)}`;
    case 'verifying':
      return `Verifying SHA-256 of ${formatBytes(w.bytes)}…`;
    case 'installed':
      return `Installed and verified (${w.origin}) on ${localDateTime(w.verified_at_ms)}`;
    case 'failed':
      return 'Not installed · last attempt failed';
  }
}
