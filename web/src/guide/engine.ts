// Whether the guide's engine is ready, and how the practice and ready steps name it. Pure.
import { platformWords } from '../platform/words';
import type { SetupView } from '../setup/view';

export function engineReady(view: SetupView | null): boolean {
  if (view === null || view.first_run) return false;
  const selection = view.settings.transcription.selection;
  if (selection.provider === 'local') {
    const w = view.runtime.worker;
    return w.state === 'ready' && w.model === selection.model;
  }
  const entry = view.cloud.find((c) => c.provider === selection.provider);
  return entry !== undefined && entry.credential !== 'absent' && entry.credential !== 'unreadable';
}

export function engineLabel(selection: { provider: string; model: string }): string {
  return selection.provider === 'local' ? `${selection.model} · ${platformWords.onThisMachine}` : `${selection.model} · cloud`;
}

export type EngineSide = 'local' | 'cloud';

// The side the engine step opens on: none while this guide has seen a first run (the saved
// selection is then only the default, which the user never chose), else the saved selection's.
export function startingSide(view: SetupView, firstRunSeen: boolean): EngineSide | null {
  if (firstRunSeen || view.first_run) return null;
  return view.settings.transcription.selection.provider === 'local' ? 'local' : 'cloud';
}
