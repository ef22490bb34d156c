// The preview of an import or of the account before sync starts: what would change, with the
// user's choice for each setting and each entry that differs, and whether it may be confirmed. Pure.
import type { Choice, Choices, Counts, ImportPreview } from '../portable/records';
import { dictionaryEntryText, reasonText, settingLabel, settingValue } from '../portable/vocabulary';
import { themes, type Theme } from '../theme/themes';

export type Source = 'file' | 'account';

export interface SettingLine {
  id: string;
  text: string;
  reason: string | null;
  useLabel: string;
  useIncoming: boolean;
}

export interface DiffersLine {
  id: string;
  text: string;
  incomingLabel: string;
  choice: Choice | null;
}

export interface PreviewView {
  account: string | null;
  nothing: string | null;
  settings: SettingLine[];
  dictionary: { summary: string; removals: string[]; differs: DiffersLine[] } | null;
}

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

// The sync preview's counts of the account and of what joining would upload.
export function accountLine(cloud: Counts, uploads: Counts): string {
  let line = `In your account: ${cloud.settings} settings and ${cloud.dictionary} dictionary entries.`;
  if (uploads.settings > 0 || uploads.dictionary > 0) line += ` Keeping in sync would upload ${uploads.settings} settings and ${uploads.dictionary} entries that exist only here.`;
  return line;
}

// The synchronised theme setting carries only a kind. The kind of the theme in use stands for that
// theme here, so it is named; another kind, once applied, selects the theme of that id.
function shownValue(key: string, value: unknown, current: Theme | null): string {
  if (key !== 'theme') return settingValue(key, value);
  if (current !== null && value === current.kind) return current.name;
  return themes.find((t) => t.id === value)?.name ?? settingValue(key, value);
}

export function previewView(
  preview: ImportPreview,
  source: Source,
  choices: Choices,
  counts: { cloud: Counts; uploads: Counts } | null = null,
  theme: Theme | null = null,
): PreviewView {
  const sourceWord = source === 'account' ? 'your account' : 'the file';
  const whose = source === 'account' ? 'the account’s' : 'the file’s';
  const label = source === 'account' ? 'Account' : 'File';
  const changes = preview.settings.filter((s) => s.outcome !== 'unchanged');
  const d = preview.dictionary;
  const dictionaryMoves = d.added.length > 0 || d.conflicts.length > 0 || d.removed.length > 0;
  const settings = changes.map((s) => ({
    id: s.id,
    text: `${settingLabel(s.key)}: ${shownValue(s.key, s.current, theme)} → ${shownValue(s.key, s.incoming, theme)}`,
    reason: s.outcome === 'preserved' || s.outcome === 'partial' ? reasonText(s.reason) : null,
    useLabel: `Use ${whose} value`,
    useIncoming: choices[s.id] !== 'local',
  }));
  let dictionary: PreviewView['dictionary'] = null;
  if (dictionaryMoves) {
    let summary = `${d.added.length} to add, ${d.unchanged} already here${d.removed.length > 0 ? `, ${d.removed.length} to remove` : ''}.`;
    if (d.overlapping > 0) summary += ` ${d.overlapping} incoming ${plural(d.overlapping, 'entry has', 'entries have')} the same words as one you already have; both are kept.`;
    if (d.reordered) summary += ' Entries are put in a fixed order so every device applies overlapping rules alike.';
    dictionary = {
      summary,
      removals: d.removed.map((r) => `Remove: ${dictionaryEntryText(r.entry)}`),
      differs: d.conflicts.map((c) => ({
        id: c.id,
        text: ` Here: ${dictionaryEntryText(c.local)} · ${label}: ${dictionaryEntryText(c.incoming)}`,
        incomingLabel: `Use ${whose}`,
        choice: choices[c.id] ?? null,
      })),
    };
  }
  return {
    account: counts === null ? null : accountLine(counts.cloud, counts.uploads),
    nothing: changes.length === 0 && !dictionaryMoves ? `Nothing would change: everything already matches ${sourceWord}.` : null,
    settings,
    dictionary,
  };
}

// Confirming needs a choice for every conflict the preview names, and nothing running.
export function canConfirm(preview: ImportPreview, choices: Choices, running: boolean): boolean {
  return !running && preview.conflict_ids.every((id) => choices[id] === 'incoming' || choices[id] === 'local');
}

export function choose(choices: Choices, id: string, choice: Choice): Choices {
  return { ...choices, [id]: choice };
}
