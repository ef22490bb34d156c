// The dock's two pickers: the speech models the engine menu offers, and which modes are ready to
// run. Pure.
import { findCapabilities, pageCatalog, type LanguageCatalog, type ModelSelection } from '../catalog/catalog';
import { platformWords } from '../platform/words';

export interface EngineProvider {
  id: string;
  name: string;
  configured: boolean;
  available: boolean;
  models?: string[];
}

export interface EngineEntry {
  selection: ModelSelection;
  detail: string;
  current: boolean;
}

// A model the catalogue does not know is taken to understand every language.
export function understands(selection: ModelSelection, language: string, catalog: LanguageCatalog = pageCatalog): boolean {
  const row = findCapabilities(catalog, selection);
  return row === null || (row.input_languages as string[]).includes(language);
}

export function engineEntries(
  current: ModelSelection,
  ready: boolean,
  language: string,
  providers: readonly EngineProvider[],
  catalog: LanguageCatalog = pageCatalog,
): EngineEntry[] {
  const here = platformWords.onThisMachine;
  const isCurrent = (s: ModelSelection) => s.provider === current.provider && s.model === current.model;
  const entries: EngineEntry[] = [
    {
      selection: current,
      detail: current.provider === 'local' ? `${here}${ready ? ' · ready' : ' · not ready'}` : `Cloud${ready ? '' : ' · not verified'}`,
      current: true,
    },
  ];
  const local = providers.find((p) => p.id === 'local');
  const loaded = local?.models?.[0];
  if (loaded !== undefined) {
    const selection = { provider: 'local', model: loaded };
    if (!isCurrent(selection) && understands(selection, language, catalog)) {
      entries.push({ selection, detail: `${here} · loaded`, current: false });
    }
  }
  for (const p of providers) {
    if (p.id === 'local' || !p.configured) continue;
    const model = (p.models ?? []).find((m) => understands({ provider: p.id, model: m }, language, catalog));
    if (model === undefined) continue;
    const selection = { provider: p.id, model };
    if (isCurrent(selection)) continue;
    entries.push({ selection, detail: p.available ? `Cloud · ${p.name}` : `Cloud · ${p.name} · key not checked yet`, current: false });
  }
  return entries;
}

export interface ModeProvider {
  configured: boolean;
  selection: ModelSelection | null;
}

export interface ReadinessProfile {
  kind: string;
  text_model: ModelSelection | null;
}

// A regular mode needs no text model; the others need a configured provider serving theirs.
export function modeReady(profile: ReadinessProfile, providers: readonly ModeProvider[]): boolean {
  if (profile.kind === 'regular') return true;
  const model = profile.text_model;
  if (model === null) return false;
  return providers.some((p) => p.configured && p.selection !== null && p.selection.provider === model.provider && p.selection.model === model.model);
}
