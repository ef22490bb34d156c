// The dictionary editor's behaviour, driven by events and an injected clock; the screen only
// renders its state and sends events. Every change is saved against the version last read, one save
// at a time, with the latest document queued behind it; typing waits 500 ms after the last key.
// A version conflict stops saving, keeps the unsaved document for review and reloads. Runs on the
// page's thread.
import type { Clock, TimerHandle } from '../core/clock';
import { createStore, type Store } from '../core/store';
import { VocabularyConflict, type VersionedVocabulary, type VocabularyDocument, type VocabularyHint } from '../bridge/vocabulary';
import {
  ACTIVE_WORD_LIMIT,
  applyReview,
  ENTRY_LIMIT,
  entriesOf,
  labelOf,
  matches as matchesRow,
  problemOf,
  reviewChanges,
  SECTIONS,
  WORDS_FULL,
  type Choice,
  type Entry,
  type EntryOf,
  type Field,
  type Problem,
  type ReviewChange,
  type Section,
} from './rules';

export const TYPING_DELAY_MS = 500;
export const UNDO_MS = 5000;
const SAVE_FAILED = 'Could not save. Your edits are still here; try again.';
const NO_VERSION = 'The server returned invalid vocabulary settings.';

export interface Row<E extends Entry = Entry> {
  key: string;
  entry: E;
}
export type Rows = { [S in Section]: Row<EntryOf[S]>[] };

export interface Conflict {
  base: VocabularyDocument;
  draft: VocabularyDocument;
}

export interface Review {
  changes: ReviewChange[];
  choices: Choice[];
}

export interface AddDialog {
  section: Section;
  first: string;
  second: string;
  // A field's sentence shows once the user typed in it, or tried to add: not while Tab only passes
  // through a field still empty.
  typed: { readonly [F in Field]: boolean };
  tried: boolean;
}

export interface LastDelete {
  key: string;
  section: Section;
  index: number;
  entry: Entry;
  label: string;
}

export interface EditorState {
  rows: Rows | null;
  loading: boolean;
  loadFailed: boolean;
  saving: boolean;
  saved: boolean;
  error: string | null;
  conflict: Conflict | null;
  review: Review | null;
  editing: string | null;
  add: AddDialog | null;
  snippetDialog: boolean;
  search: string;
  tab: Section;
  lastDelete: LastDelete | null;
  // The refusal of a 129th enabled word.
  capacityNotice: string | null;
}

export interface DictionaryApi {
  loadVersioned(): Promise<VersionedVocabulary>;
  saveIf(document: VocabularyDocument, version: string): Promise<VersionedVocabulary>;
}

export interface EditorDeps {
  api: DictionaryApi;
  clock: Clock;
  // Called with the stored document after every successful save.
  saved(document: VocabularyDocument): void;
  newId(): string;
}

export function documentOf(rows: Rows): VocabularyDocument {
  return {
    hints: rows.words.map((r) => r.entry),
    corrections: rows.corrections.map((r) => r.entry),
    snippets: rows.snippets.map((r) => r.entry),
  };
}

function failure(error: unknown, fallback: string): string {
  return error instanceof Error && error.message !== '' ? error.message : fallback;
}

export class DictionaryEditor implements Store<EditorState> {
  private readonly store = createStore<EditorState>({
    rows: null,
    loading: false,
    loadFailed: false,
    saving: false,
    saved: false,
    error: null,
    conflict: null,
    review: null,
    editing: null,
    add: null,
    snippetDialog: false,
    search: '',
    tab: 'words',
    lastDelete: null,
    capacityNotice: null,
  });
  private counter = 0;
  private version: string | null = null;
  // The last document read or saved: a conflict's base.
  private stored: VocabularyDocument | null = null;
  // The shown document has edits no save has sent yet.
  private pending = false;
  private inFlight = false;
  private typing: TimerHandle | null = null;
  private undoTimer: TimerHandle | null = null;
  private loadGeneration = 0;

  constructor(private readonly deps: EditorDeps) {}

  get = () => this.store.get();
  subscribe = (listener: () => void) => this.store.subscribe(listener);

  // ---- loading ----

  load(): void {
    const generation = ++this.loadGeneration;
    this.patch({ loading: true, loadFailed: false });
    this.deps.api.loadVersioned().then(
      ({ document, version }) => {
        if (generation !== this.loadGeneration) return;
        // Without a version no save could be guarded, so the list is not offered for editing.
        if (version === null) return this.loadFailedWith();
        this.version = version;
        this.stored = document;
        this.patch({ rows: this.freshRows(document), loading: false, loadFailed: false, editing: null });
      },
      () => {
        if (generation === this.loadGeneration) this.loadFailedWith();
      },
    );
  }

  private loadFailedWith(): void {
    this.stored = null;
    this.version = null;
    this.patch({ rows: null, loading: false, loadFailed: true, editing: null });
  }

  // An applied sync reloads only when nothing of the user's is queued, being edited or open.
  syncApplied(): void {
    const s = this.get();
    if (this.pending || this.inFlight || this.typing !== null) return;
    if (s.editing !== null || s.add !== null || s.review !== null || s.snippetDialog) return;
    this.load();
  }

  // ---- navigation and search ----

  setTab(tab: Section): void {
    if (tab === this.get().tab) return;
    this.patch({ tab, editing: null, capacityNotice: null });
  }

  setSearch(search: string): void {
    this.patch({ search });
  }

  // Leaving the tab sends what is queued at once.
  leave(): void {
    this.flush();
  }

  canEdit(): boolean {
    const s = this.get();
    return s.rows !== null && !s.loading && !s.loadFailed && s.conflict === null;
  }

  canAdd(section: Section = this.get().tab): boolean {
    const rows = this.get().rows;
    return this.canEdit() && rows !== null && rows[section].length < ENTRY_LIMIT;
  }

  // ---- row edits ----

  startEdit(key: string): void {
    if (!this.canEdit()) return;
    this.patch({ editing: key });
  }

  // Ends the row's edit and saves at once.
  endEdit(): void {
    this.patch({ editing: null });
    this.flush();
  }

  // A keystroke in a row's field: saved 500 ms after the last one.
  type<S extends Section>(section: S, key: string, change: Partial<EntryOf[S]>): void {
    if (!this.replace(section, key, (e) => ({ ...e, ...change }))) return;
    if (this.typing !== null) this.deps.clock.clearTimeout(this.typing);
    this.typing = this.deps.clock.setTimeout(() => {
      this.typing = null;
      this.flush();
    }, TYPING_DELAY_MS);
  }

  // Blur, Enter or Escape in a field: saves at once.
  commit(): void {
    this.flush();
  }

  // Replaces an entry's values and saves at once (the snippet edit dialog).
  replaceEntry<S extends Section>(section: S, key: string, entry: EntryOf[S]): void {
    if (this.replace(section, key, () => entry)) this.flush();
  }

  toggle(section: Section, key: string): void {
    const rows = this.get().rows;
    const row = rows?.[section].find((r) => r.key === key);
    if (rows === null || row === undefined || !this.canEdit()) return;
    if (section === 'words' && !row.entry.enabled && activeWords(rows) >= ACTIVE_WORD_LIMIT) {
      this.patch({ capacityNotice: WORDS_FULL });
      return;
    }
    this.patch({ capacityNotice: null });
    if (this.replace(section, key, (e) => ({ ...e, enabled: !e.enabled }))) this.flush();
  }

  delete(section: Section, key: string): void {
    const s = this.get();
    if (s.rows === null || !this.canEdit()) return;
    const index = s.rows[section].findIndex((r) => r.key === key);
    if (index < 0) return;
    const entry = s.rows[section][index]!.entry;
    const list = s.rows[section].filter((r) => r.key !== key);
    if (this.undoTimer !== null) this.deps.clock.clearTimeout(this.undoTimer);
    this.undoTimer = this.deps.clock.setTimeout(() => {
      this.undoTimer = null;
      this.patch({ lastDelete: null });
    }, UNDO_MS);
    this.edit({
      rows: { ...s.rows, [section]: list },
      editing: s.editing === key ? null : s.editing,
      lastDelete: { key, section, index, entry, label: labelOf(section, entry) },
    });
    this.flush();
  }

  // Puts the last deleted entry back where it was, on its tab.
  undo(): void {
    const s = this.get();
    const last = s.lastDelete;
    if (last === null || s.rows === null || !this.canEdit()) return;
    if (this.undoTimer !== null) this.deps.clock.clearTimeout(this.undoTimer);
    this.undoTimer = null;
    const list = [...s.rows[last.section]] as Row[];
    list.splice(Math.min(last.index, list.length), 0, { key: last.key, entry: last.entry });
    this.edit({ rows: { ...s.rows, [last.section]: list }, tab: last.section, lastDelete: null, editing: null });
    this.flush();
  }

  dismissUndo(): void {
    if (this.undoTimer !== null) this.deps.clock.clearTimeout(this.undoTimer);
    this.undoTimer = null;
    this.patch({ lastDelete: null });
  }

  // ---- the add dialog ----

  openAdd(section: Section = this.get().tab): void {
    if (!this.canAdd(section)) return;
    this.patch({ add: { section, first: '', second: '', typed: { first: false, second: false }, tried: false } });
  }

  setAdd(field: Field, value: string): void {
    const add = this.get().add;
    if (add !== null) this.patch({ add: { ...add, [field]: value, typed: { ...add.typed, [field]: true } } });
  }

  closeAdd(): void {
    this.patch({ add: null });
  }

  // The entry the add dialog would store, its validation sentence, and whether the sentence is
  // shown yet.
  addCandidate(): { entry: Entry; problem: Problem | null; shown: boolean } | null {
    const s = this.get();
    if (s.add === null || s.rows === null) return null;
    const { section, first, second, typed, tried } = s.add;
    const entry: Entry =
      section === 'words'
        ? { text: first.trim(), enabled: true }
        : section === 'corrections'
          ? { from: first.trim(), to: second.trim(), enabled: true }
          : { phrase: first.trim(), text: second, enabled: true };
    const problem = problemOf(section, entry, s.rows[section].map((r) => r.entry));
    return { entry, problem, shown: problem !== null && (tried || typed[problem.field]) };
  }

  // Adds the entry; an invalid one stays in the dialog with its sentence shown.
  confirmAdd(): void {
    const s = this.get();
    const candidate = this.addCandidate();
    if (s.add === null || s.rows === null || candidate === null || !this.canAdd(s.add.section)) return;
    if (candidate.problem !== null) {
      if (!s.add.tried) this.patch({ add: { ...s.add, tried: true } });
      return;
    }
    const { section } = s.add;
    let entry = candidate.entry;
    // A word past the transcription limit is kept, turned off.
    const full = section === 'words' && activeWords(s.rows) >= ACTIVE_WORD_LIMIT;
    if (full) entry = { ...entry, enabled: false };
    this.edit({ rows: { ...s.rows, [section]: [...s.rows[section], { key: this.nextKey(), entry }] }, add: null, capacityNotice: full ? WORDS_FULL : null });
    this.flush();
  }

  setSnippetDialog(open: boolean): void {
    this.patch({ snippetDialog: open });
  }

  // ---- saving ----

  retry(): void {
    if (this.get().error === null) return;
    this.pending = true;
    this.flush();
  }

  // Sends the queued document now, unless a save is running (it goes next) or nothing is queued.
  private flush(): void {
    if (this.typing !== null) this.deps.clock.clearTimeout(this.typing);
    this.typing = null;
    const s = this.get();
    if (this.inFlight || !this.pending || s.rows === null || s.conflict !== null || this.version === null) return;
    const sent = s.rows;
    const document = documentOf(sent);
    this.pending = false;
    this.inFlight = true;
    this.patch({ saving: true });
    this.deps.api.saveIf(document, this.version).then(
      (answer) => this.savedAs(sent, answer),
      (error: unknown) => this.saveFailed(error),
    );
  }

  private savedAs(sent: Rows, answer: VersionedVocabulary): void {
    this.inFlight = false;
    this.version = answer.version;
    this.stored = answer.document;
    const s = this.get();
    let rows: Rows;
    if (!this.pending) {
      // Nothing newer: the stored document is shown, on the rows it was sent from.
      rows = this.rowsFor(answer.document, sent);
    } else {
      // Newer edits go next with the ids the server gave to rows it has already stored.
      rows = s.rows!;
      for (const section of SECTIONS) {
        const sentKeys = sent[section].map((r) => r.key);
        const stored = entriesOf(answer.document, section);
        rows = {
          ...rows,
          [section]: (rows[section] as Row[]).map((row) => {
            if (row.entry.id !== undefined) return row;
            const at = sentKeys.indexOf(row.key);
            const id = at >= 0 ? stored[at]?.id : undefined;
            return id === undefined ? row : { ...row, entry: { ...row.entry, id } };
          }),
        };
      }
    }
    this.patch({ rows, saving: false, saved: true, error: null, conflict: null });
    this.deps.saved(answer.document);
    if (this.version === null) {
      this.patch({ error: NO_VERSION, saved: false });
      return;
    }
    if (this.pending && this.typing === null) this.flush();
  }

  private saveFailed(error: unknown): void {
    this.inFlight = false;
    const s = this.get();
    if (error instanceof VocabularyConflict) {
      if (this.typing !== null) this.deps.clock.clearTimeout(this.typing);
      this.typing = null;
      this.pending = false;
      const draft = s.rows !== null ? documentOf(s.rows) : { hints: [], corrections: [], snippets: [] };
      const base = this.stored ?? { hints: [], corrections: [], snippets: [] };
      this.patch({ saving: false, saved: false, error: null, conflict: { base, draft }, editing: null, add: null });
      this.load();
      return;
    }
    this.pending = true;
    this.patch({ saving: false, saved: false, error: failure(error, SAVE_FAILED) });
  }

  // ---- conflict review ----

  discardConflict(): void {
    this.patch({ conflict: null, review: null });
  }

  openReview(): void {
    const s = this.get();
    if (s.conflict === null || s.rows === null || s.loading || s.loadFailed) return;
    const changes = reviewChanges(s.conflict.base, s.conflict.draft, documentOf(s.rows));
    this.patch({ review: { changes, choices: changes.map(() => 'none') } });
  }

  choose(index: number, choice: Choice): void {
    const review = this.get().review;
    if (review === null) return;
    const choices = review.choices.map((c, i) => (i === index ? choice : c));
    this.patch({ review: { ...review, choices } });
  }

  closeReview(): void {
    this.patch({ review: null });
  }

  canApply(): boolean {
    const s = this.get();
    if (s.review === null || s.rows === null || s.loading || s.loadFailed || s.saving) return false;
    return s.review.changes.every((c, i) => !c.conflict || s.review!.choices[i] !== 'none');
  }

  applyReview(): void {
    const s = this.get();
    if (!this.canApply() || s.review === null || s.rows === null) return;
    if (s.review.changes.length === 0) {
      this.patch({ conflict: null, review: null });
      return;
    }
    const result = applyReview(documentOf(s.rows), s.review.changes, s.review.choices, this.deps.newId);
    this.edit({ rows: this.freshRows(result), conflict: null, review: null });
    this.flush();
  }

  // ---- helpers ----

  // An edit of the shown document: it becomes the document to save.
  private edit(patch: Partial<EditorState>): void {
    this.pending = true;
    this.patch({ saved: false, ...patch });
  }

  private replace<S extends Section>(section: S, key: string, change: (entry: EntryOf[S]) => EntryOf[S]): boolean {
    const s = this.get();
    if (s.rows === null || !this.canEdit()) return false;
    const list = s.rows[section] as Row<EntryOf[S]>[];
    const index = list.findIndex((r) => r.key === key);
    if (index < 0) return false;
    const next = list.map((r, i) => (i === index ? { key: r.key, entry: change(r.entry) } : r));
    this.edit({ rows: { ...s.rows, [section]: next } });
    return true;
  }

  private nextKey(): string {
    return `e${++this.counter}`;
  }

  private freshRows(document: VocabularyDocument): Rows {
    const rows = {} as Record<Section, Row[]>;
    for (const section of SECTIONS) rows[section] = entriesOf(document, section).map((entry) => ({ key: this.nextKey(), entry }));
    return rows as Rows;
  }

  // The stored document on the keys of the rows it was sent from; extra entries get new keys.
  private rowsFor(document: VocabularyDocument, sent: Rows): Rows {
    const rows = {} as Record<Section, Row[]>;
    for (const section of SECTIONS) {
      rows[section] = entriesOf(document, section).map((entry, i) => ({ key: sent[section][i]?.key ?? this.nextKey(), entry }));
    }
    return rows as Rows;
  }

  private patch(patch: Partial<EditorState>): void {
    this.store.set({ ...this.store.get(), ...patch });
  }
}

function activeWords(rows: Rows): number {
  return rows.words.filter((r) => (r.entry as VocabularyHint).enabled).length;
}

// ---- what the screen reads ----

export function status(s: EditorState): string | null {
  if (s.loading) return 'Loading…';
  if (s.saving) return 'Saving…';
  if (s.error !== null || s.conflict !== null) return 'Not saved';
  if (s.saved) return 'Saved';
  return null;
}

export interface TabCount {
  section: Section;
  count: number;
  off: number;
}

export function visibleRows<S extends Section>(s: EditorState, section: S): Row<EntryOf[S]>[] {
  if (s.rows === null) return [];
  const list = s.rows[section] as Row<EntryOf[S]>[];
  return s.search.trim() === '' ? list : list.filter((r) => matchesRow(section, r.entry, s.search));
}

export function tabCounts(s: EditorState): TabCount[] {
  return SECTIONS.map((section) => {
    const list = s.rows?.[section] ?? [];
    if (s.search.trim() !== '') return { section, count: visibleRows(s, section).length, off: 0 };
    if (section === 'words') {
      const on = list.filter((r) => r.entry.enabled).length;
      return { section, count: on, off: list.length - on };
    }
    return { section, count: list.length, off: 0 };
  });
}
