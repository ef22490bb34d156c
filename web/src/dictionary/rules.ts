// The dictionary's rules that need no state: sections, comparison text, search, validation of one
// entry against its section, the word capacity, labels, and the conflict review's listing and
// applying. Pure.
import type { VocabularyCorrection, VocabularyDocument, VocabularyHint, VocabularySnippet } from '../bridge/vocabulary';

export type Section = 'words' | 'corrections' | 'snippets';
export const SECTIONS: readonly Section[] = ['words', 'corrections', 'snippets'];

export interface EntryOf {
  words: VocabularyHint;
  corrections: VocabularyCorrection;
  snippets: VocabularySnippet;
}
export type Entry = EntryOf[Section];

export const SECTION_INFO: { readonly [S in Section]: { key: keyof VocabularyDocument; singular: string; name: string } } = {
  words: { key: 'hints', singular: 'word', name: 'Words' },
  corrections: { key: 'corrections', singular: 'correction', name: 'Corrections' },
  snippets: { key: 'snippets', singular: 'snippet', name: 'Snippets' },
};

export const ENTRY_LIMIT = 200;
export const ACTIVE_WORD_LIMIT = 128;
const NEAR_FROM = 116;
const WORD_BYTES = 256;
const WORD_LIST_BYTES = 4096;

export const FULL_TOOLTIP = 'The list is at its 200-entry limit. Delete an entry to add another.';
export const WORDS_FULL = '128 words are already on, the most a transcription accepts. Turn one off first.';

export function entriesOf<S extends Section>(document: VocabularyDocument, section: S): EntryOf[S][] {
  return document[SECTION_INFO[section].key] as EntryOf[S][];
}

export function withEntries<S extends Section>(document: VocabularyDocument, section: S, entries: EntryOf[S][]): VocabularyDocument {
  return { ...document, [SECTION_INFO[section].key]: entries };
}

const encoder = new TextEncoder();
export function byteLength(text: string): number {
  return encoder.encode(text).length;
}

// Comparison text: locale lower case, NFKC, whitespace runs as one space, trimmed.
export function normalized(text: string): string {
  return text.toLocaleLowerCase().normalize('NFKC').replace(/\s+/gu, ' ').trim();
}

export function textsOf(section: Section, entry: Entry): string[] {
  if (section === 'words') return [(entry as VocabularyHint).text];
  if (section === 'corrections') return [(entry as VocabularyCorrection).from, (entry as VocabularyCorrection).to];
  return [(entry as VocabularySnippet).phrase, (entry as VocabularySnippet).text];
}

// Entries are never changed in place, so each one's comparison texts are worked out once.
const folded = new WeakMap<Entry, string[]>();

export function matches(section: Section, entry: Entry, search: string): boolean {
  const needle = normalized(search);
  if (needle === '') return true;
  let texts = folded.get(entry);
  if (texts === undefined) {
    texts = textsOf(section, entry).map(normalized);
    folded.set(entry, texts);
  }
  return texts.some((t) => t.includes(needle));
}

// What a delete toast and the review call an entry; a text that draws as nothing by what it is.
export function labelOf(section: Section, entry: Entry): string {
  const shown = (text: string) => (invisibleOnly(text) ? INVISIBLE_ONLY : text);
  if (section === 'words') return shown((entry as VocabularyHint).text);
  if (section === 'corrections') return `${shown((entry as VocabularyCorrection).from)} → ${shown((entry as VocabularyCorrection).to)}`;
  return shown((entry as VocabularySnippet).phrase);
}

export type Field = 'first' | 'second';

export interface Problem {
  message: string;
  // The field the sentence is about: a correction's replacement and a snippet's text are the second.
  field: Field;
}

// The validation sentence for `entry` among the other entries of its section, or null when valid.
export function validate(section: Section, entry: Entry, others: readonly Entry[]): string | null {
  return problemOf(section, entry, others)?.message ?? null;
}

export function problemOf(section: Section, entry: Entry, others: readonly Entry[]): Problem | null {
  const first = (message: string): Problem => ({ message, field: 'first' });
  const second = (message: string): Problem => ({ message, field: 'second' });
  if (section === 'words') {
    const word = (entry as VocabularyHint).text.trim();
    if (word === '') return first('Type a word or phrase.');
    // The providers refuse angle brackets, so the sentence names them.
    if (/[<>\r\n]/u.test(word)) return first('Words can’t contain < or > or line breaks.');
    if (byteLength(word) > WORD_BYTES) return first('Too long — a word can be at most 256 bytes.');
    const own = normalized(word);
    if ((others as VocabularyHint[]).some((o) => normalized(o.text) === own)) return first(`“${word}” is already in your words.`);
    return null;
  }
  if (section === 'corrections') {
    const c = entry as VocabularyCorrection;
    const heard = c.from.trim();
    if (heard === '') return first('Type what you hear.');
    if (c.to.trim() === '') return second('Type what it should say.');
    if ((others as VocabularyCorrection[]).some((o) => o.from.trim() === heard)) return first(`There is already a correction for “${heard}”.`);
    return null;
  }
  const s = entry as VocabularySnippet;
  const phrase = s.phrase.trim();
  if (phrase === '') return first('Type the phrase you will say.');
  if (s.text.trim() === '') return second('Type the text to insert.');
  const own = normalized(phrase);
  if ((others as VocabularySnippet[]).some((o) => normalized(o.phrase) === own)) return first(`There is already a snippet for “${phrase}”.`);
  return null;
}

// Earlier builds stored texts of only U+FEFF and white space, which draw as nothing and which sync
// and the portable file refuse. The save keeps such a text while its entry leaves it as it is, and
// the screen marks it in its place, so that it can be mended or deleted.
export const INVISIBLE_ONLY = 'only invisible characters';

export function invisibleOnly(text: string): boolean {
  return /^[\p{White_Space}\uFEFF]+$/u.test(text);
}

export interface Capacity {
  active: number;
  fraction: number;
  state: 'ok' | 'near' | 'over';
  label: string;
  alert: string | null;
  note: string | null;
}

export function wordCapacity(words: readonly VocabularyHint[]): Capacity {
  const on = words.filter((w) => w.enabled);
  const active = on.length;
  const bytes = on.reduce((sum, w) => sum + byteLength(w.text), 0);
  const over = active > ACTIVE_WORD_LIMIT;
  const tooLong = !over && bytes > WORD_LIST_BYTES;
  return {
    active,
    fraction: Math.min(active / ACTIVE_WORD_LIMIT, 1),
    state: over ? 'over' : tooLong || active >= NEAR_FROM ? 'near' : 'ok',
    label: `${active} of ${ACTIVE_WORD_LIMIT} active`,
    alert: over ? 'Over 128 active words, every transcription fails. Turn some off.' : null,
    note: tooLong ? 'Over 4,096 bytes of words: local models refuse the list.' : null,
  };
}

// ---- Conflict review ----

function sortedJson(value: unknown): string {
  if (Array.isArray(value)) return `[${value.map(sortedJson).join(',')}]`;
  if (value !== null && typeof value === 'object') {
    const record = value as Record<string, unknown>;
    return `{${Object.keys(record)
      .filter((k) => record[k] !== undefined)
      .sort()
      .map((k) => `${JSON.stringify(k)}:${sortedJson(record[k])}`)
      .join(',')}}`;
  }
  return JSON.stringify(value);
}

export function sameEntry(a: Entry | undefined, b: Entry | undefined): boolean {
  if (a === undefined || b === undefined) return a === b;
  return sortedJson(a) === sortedJson(b);
}

export interface ReviewChange {
  section: Section;
  label: string;
  // The stored entry now, the user's entry (undefined: absent or deleted).
  saved: Entry | undefined;
  mine: Entry | undefined;
  // The entry's id in the base or the draft, when it has one.
  id: string | undefined;
  // The stored entry also changed since the base.
  conflict: boolean;
}

// The entries of one section by identity: the id, else the position.
function byIdentity(entries: readonly Entry[]): Map<string, Entry> {
  return new Map(entries.map((e, i) => [e.id !== undefined ? `id:${e.id}` : `at:${i}`, e] as const));
}

function lookup(list: readonly Entry[], identity: string): Entry | undefined {
  if (identity.startsWith('id:')) return list.find((e) => e.id === identity.slice(3));
  const at = Number(identity.slice(3));
  const entry = list[at];
  return entry !== undefined && entry.id === undefined ? entry : undefined;
}

// The user's changes that the stored copy does not already have, each with whether both copies
// changed it.
export function reviewChanges(base: VocabularyDocument, draft: VocabularyDocument, stored: VocabularyDocument): ReviewChange[] {
  const changes: ReviewChange[] = [];
  for (const section of SECTIONS) {
    const baseMap = byIdentity(entriesOf(base, section));
    const draftMap = byIdentity(entriesOf(draft, section));
    const identities = [...draftMap.keys(), ...[...baseMap.keys()].filter((k) => !draftMap.has(k))];
    const current = entriesOf(stored, section);
    for (const identity of identities) {
      const was = baseMap.get(identity);
      const mine = draftMap.get(identity);
      if (sameEntry(was, mine)) continue;
      const saved = lookup(current, identity);
      if (sameEntry(mine, saved)) continue;
      const shown = mine ?? was ?? saved;
      changes.push({
        section,
        label: shown === undefined ? '' : labelOf(section, shown),
        saved,
        mine,
        id: mine?.id ?? was?.id,
        conflict: !sameEntry(was, saved),
      });
    }
  }
  return changes;
}

export type Choice = 'none' | 'saved' | 'mine';

// The stored document with the chosen changes applied: a conflicting change only when the user
// chose their side. An entry the user kept that the stored copy deleted comes back with a new id.
export function applyReview(stored: VocabularyDocument, changes: readonly ReviewChange[], choices: readonly Choice[], newId: () => string): VocabularyDocument {
  let out = stored;
  changes.forEach((change, i) => {
    if (change.conflict && choices[i] !== 'mine') return;
    const list = [...entriesOf(out, change.section)] as Entry[];
    const at = change.id !== undefined ? list.findIndex((e) => e.id === change.id) : change.saved !== undefined ? list.findIndex((e) => sameEntry(e, change.saved)) : -1;
    if (change.mine === undefined) {
      if (at >= 0) list.splice(at, 1);
    } else if (at >= 0) {
      list[at] = change.mine;
    } else {
      list.push(change.mine.id !== undefined ? { ...change.mine, id: newId() } : change.mine);
    }
    out = withEntries(out, change.section, list as EntryOf[typeof change.section][]);
  });
  return out;
}

// A line break at the end of a snippet is inserted like any other character, yet draws as nothing;
// where a snippet's text is shown, each such break is marked.
export const TRAILING_BREAKS = /[\r\n\u2028\u2029]+$/;
export const BREAK_MARK = '↵';

export function trailingBreaks(text: string): number {
  return (TRAILING_BREAKS.exec(text)?.[0] ?? '').replace(/\r\n/g, '\n').length;
}

export function markedBreaks(text: string): string {
  const breaks = trailingBreaks(text);
  return breaks === 0 ? text : text.replace(TRAILING_BREAKS, '') + BREAK_MARK.repeat(breaks);
}

// How the review shows one side of a change.
export function reviewText(section: Section, entry: Entry | undefined): string {
  if (entry === undefined) return 'Deleted';
  const text =
    section === 'snippets' ? `${(entry as VocabularySnippet).phrase} → ${markedBreaks((entry as VocabularySnippet).text)}` : labelOf(section, entry);
  return entry.enabled ? text : `${text} (off)`;
}
