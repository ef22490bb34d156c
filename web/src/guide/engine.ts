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
