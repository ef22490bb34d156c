// What the local model list shows: the filters, the order around the recommendation and the two
// groups. Pure; the list view renders what this answers.
import type { InputLanguage } from '../catalog/catalog';
import { formatBytes } from './labels';
import type { SetupModel } from './view';

export type PrecisionFilter = 'any' | 'f16' | 'q8' | 'q5';

export interface ListFilters {
  search: string;
  precision: PrecisionFilter;
  // "Only models that support {language}".
  supportedOnly: boolean;
}

export const DEFAULT_FILTERS: ListFilters = { search: '', precision: 'any', supportedOnly: true };

export function precisionOf(model: SetupModel): string {
  return model.metadata?.precision || 'f16';
}

function searchLine(model: SetupModel): string {
  return `${model.display_name} ${model.id} ${model.metadata?.family ?? ''} ${precisionOf(model)} ${formatBytes(model.bytes)}`.toLowerCase();
}

export function matchesFilters(model: SetupModel, filters: ListFilters, language: InputLanguage): boolean {
  if (filters.supportedOnly && !model.input_languages.includes(language)) return false;
  if (filters.precision !== 'any' && !precisionOf(model).startsWith(filters.precision)) return false;
  const line = searchLine(model);
  return filters.search
    .toLowerCase()
    .split(/\s+/)
    .filter((w) => w !== '')
    .every((w) => line.includes(w));
}

export function filtersActive(filters: ListFilters): boolean {
  return filters.search.trim() !== '' || filters.precision !== 'any';
}

export function isOnDisk(model: SetupModel): boolean {
  const s = model.weights.state;
  return s === 'installed' || s === 'downloading' || s === 'verifying';
}

export interface ListGroups {
  installed: SetupModel[];
  available: SetupModel[];
  // Whether "Available to download" is open.
  availableOpen: boolean;
}

// `toggled` is the user's own choice for the available group, null until they make one.
export function listGroups(
  models: readonly SetupModel[],
  filters: ListFilters,
  language: InputLanguage,
  recommendedId: string | null,
  toggled: boolean | null,
): ListGroups {
  const shown = models
    .filter((m) => matchesFilters(m, filters, language))
    .sort((a, b) => (a.id === recommendedId ? -1 : b.id === recommendedId ? 1 : b.bytes - a.bytes));
  const installed = shown.filter(isOnDisk);
  const available = shown.filter((m) => !isOnDisk(m));
  return { installed, available, availableOpen: toggled ?? (filtersActive(filters) || installed.length === 0) };
}

// Per cent of a download, when its total is known.
export function downloadPercent(model: SetupModel): number | null {
  const w = model.weights;
  if (w.state !== 'downloading' || w.total_bytes === null || w.total_bytes <= 0) return null;
  return Math.min(100, Math.round((100 * w.downloaded_bytes) / w.total_bytes));
}
