// The dock's sentence for a finished dictation: failed, saved without a transcript, or what became
// of the text (pasted, copied, kept). Pure.
import { platformWords } from '../platform/words';
import type { DictationFlow } from './flow';
import { wordSuffix } from './word-labels';

export const STILL_PROCESSING = 'Processing the captured mode…';

export interface Outcome {
  text: string;
  tone: 'success' | 'warning' | 'danger';
  tooltip: string | null;
}

// No "Open Accessibility settings" button follows a copy on this desktop: X11 has no permission
// for paste and no pane to open, so a message about it has nothing to offer.
export function outcomeText(flow: DictationFlow, words: number): Outcome | null {
  if (flow.flow === 'failed') return { text: 'Couldn’t transcribe — your audio is saved', tone: 'danger', tooltip: null };
  if (flow.flow !== 'done') return null;
  if (flow.recordOnly) return { text: 'Saved — not transcribed, no speech model is ready', tone: 'warning', tooltip: null };
  const delivery = flow.delivery;
  const suffix = wordSuffix(words);
  if (delivery === null || delivery.message === STILL_PROCESSING) return { text: `Transcribed${suffix}`, tone: 'success', tooltip: null };
  if (delivery.pasted) {
    const app = typeof delivery.app === 'string' && delivery.app !== '' ? ` into ${delivery.app}` : '';
    const time = flow.turnaroundMs !== null ? ` in ${(flow.turnaroundMs / 1000).toFixed(1)} s` : '';
    return { text: `Pasted${app}${suffix}${time}`, tone: 'success', tooltip: null };
  }
  if (delivery.copied) return { text: `Copied — press ${platformWords.primaryKey} V to paste`, tone: 'warning', tooltip: delivery.message };
  return { text: delivery.message !== '' ? delivery.message : 'Kept — nothing was pasted', tone: 'warning', tooltip: delivery.message };
}
