// The "Backup and restore" group's rules: the undo of the last import, the settings kept but not
// applied here, the categories an import or sync setup takes, and the sentences of receipts. Pure.
import { platformWords } from '../platform/words';
import { CATEGORIES, type Category, type Kept, type LastImport, type Receipt } from '../portable/records';
import { applyErrorText, FAILED, reasonText, resultSentence, settingLabel, settingValue } from '../portable/vocabulary';

const categoryLabel = (id: string): string => CATEGORIES.find((c) => c.id === id)?.label ?? id;

// Category labels in lower case, joined by the word "and".
export function categoryWords(ids: readonly string[]): string {
  return ids.map((id) => categoryLabel(id).toLowerCase()).join(' and ');
}

export interface UndoView {
  possible: boolean;
  detail: string;
}

// Undoing is possible only while nothing changed since the import: the revision now is still the
// one the import produced.
export function undoView(last: LastImport): UndoView {
  const possible = last.current_revision === last.local_revision;
  return {
    possible,
    detail: possible
      ? `Puts back the ${categoryWords(last.categories)} you had before it.`
      : 'Settings or dictionary changed after the last import, so undoing it would overwrite those changes.',
  };
}

export const KEPT_LEAD = 'These restored choices are kept and travel with your backup and sync, but are not in use here:';

export function keptLines(kept: readonly Kept[]): string[] {
  return kept.map((k) => {
    const reason = reasonText(k.reason);
    return `${settingLabel(k.key)}: ${settingValue(k.key, k.value)}.${reason === null ? '' : ` ${reason}`}`;
  });
}

// A selection keeps the fixed category order whatever order the boxes were ticked in.
export function toggleCategory(selected: readonly Category[], id: Category, on: boolean): Category[] {
  return CATEGORIES.map((c) => c.id).filter((c) => (c === id ? on : selected.includes(c)));
}

// What a receipt says: the result sentence of an applied one, else the reason's sentence; a reason
// without a sentence of its own still tells that nothing was applied.
export function receiptText(receipt: Receipt, prefix: string): { ok: boolean; text: string } {
  if (receipt.state === 'applied') return { ok: true, text: resultSentence(prefix, receipt.outcomes) };
  return { ok: false, text: applyErrorText(receipt.reason) ?? FAILED };
}

export const UNDONE = 'The import was undone.';
export const EXPORTED = 'Exported. Keep the file somewhere private; it contains your dictionary.';
export const TEXTS = {
  exportDetail:
    'Saves a file with your languages, speech and cleanup model choices, default mode, theme and dictionary. Not included: provider keys, recordings, transcripts, microphone, shortcuts, panel placement and model files. The file is not encrypted.',
  importDetail: `Shows exactly what would change before anything is applied, and nothing is uploaded. Models that are not set up ${platformWords.onThisMachine} and missing provider keys are listed, not switched on.`,
  importFirst: 'Choose what to import, then pick the file. Nothing changes until you confirm.',
  replace: 'Replace my dictionary instead of adding to it (removed entries are listed before you confirm)',
  notApplied: `Not applied ${platformWords.onThisMachine}`,
} as const;
