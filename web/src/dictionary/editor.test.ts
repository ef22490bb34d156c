import { describe, expect, it } from 'vitest';
import { FakeClock, settle } from '../core/clock-fake';
import { VocabularyConflict, type VersionedVocabulary, type VocabularyDocument } from '../bridge/vocabulary';
import { DictionaryEditor, documentOf, status, tabCounts, type DictionaryApi } from './editor';
import { applyReview, invisibleOnly, normalized, reviewChanges, reviewText, validate, wordCapacity, type Entry, type Section } from './rules';

const EMPTY: VocabularyDocument = { hints: [], corrections: [], snippets: [] };

// A scripted dictionary service: every call waits until the test answers it.
class ScriptedApi implements DictionaryApi {
  readonly loads: { resolve(v: VersionedVocabulary): void; reject(e: unknown): void }[] = [];
  readonly saves: { document: VocabularyDocument; version: string; resolve(v: VersionedVocabulary): void; reject(e: unknown): void }[] = [];
  loadVersioned(): Promise<VersionedVocabulary> {
    return new Promise((resolve, reject) => this.loads.push({ resolve, reject }));
  }
  saveIf(document: VocabularyDocument, version: string): Promise<VersionedVocabulary> {
    return new Promise((resolve, reject) => this.saves.push({ document, version, resolve, reject }));
  }
}

// What the server does with a saved document: ids for entries without one.
let served = 0;
function stored(document: VocabularyDocument): VocabularyDocument {
  const id = <T extends { id?: string }>(e: T): T => (e.id === undefined ? { ...e, id: `s${++served}` } : e);
  return { hints: document.hints.map(id), corrections: document.corrections.map(id), snippets: document.snippets.map(id) };
}

async function loaded(document: VocabularyDocument = EMPTY) {
  const clock = new FakeClock();
  const api = new ScriptedApi();
  const handed: VocabularyDocument[] = [];
  let ids = 0;
  const editor = new DictionaryEditor({ api, clock, saved: (d) => handed.push(d), newId: () => `new-${++ids}` });
  editor.load();
  api.loads.shift()!.resolve({ document, version: '"v1-a"' });
  await settle();
  return { clock, api, editor, handed };
}

function keyOf(editor: DictionaryEditor, section: Section, index: number): string {
  return editor.get().rows![section][index]!.key;
}

async function addWord(editor: DictionaryEditor, text: string) {
  editor.openAdd('words');
  editor.setAdd('first', text);
  editor.confirmAdd();
  await settle();
}

describe('save queue', () => {
  it('sends one save 500 ms after the last of twelve quick keystrokes', async () => {
    const { clock, api, editor } = await loaded({ ...EMPTY, corrections: [{ id: 'c1', from: 'tail scale', to: '', enabled: true }] });
    const key = keyOf(editor, 'corrections', 0);
    editor.startEdit(key);
    const word = 'Tailscale!!!';
    for (let i = 1; i <= word.length; i++) {
      editor.type('corrections', key, { to: word.slice(0, i) });
      await clock.advance(100);
    }
    expect(api.saves).toHaveLength(0);
    await clock.advance(399);
    expect(api.saves).toHaveLength(0);
    await clock.advance(1);
    expect(api.saves).toHaveLength(1);
    expect(api.saves[0]!.document.corrections[0]!.to).toBe('Tailscale!!!');
    expect(api.saves[0]!.version).toBe('"v1-a"');
  });

  it.each([
    ['blur, Enter or Escape', (e: DictionaryEditor) => e.commit()],
    ['finishing the edit', (e: DictionaryEditor) => e.endEdit()],
    ['leaving the tab', (e: DictionaryEditor) => e.leave()],
  ])('saves at once on %s', async (_name, event) => {
    const { api, editor } = await loaded({ ...EMPTY, hints: [{ id: 'h1', text: 'Kube', enabled: true }] });
    const key = keyOf(editor, 'words', 0);
    editor.startEdit(key);
    editor.type('words', key, { text: 'Kubernetes' });
    event(editor);
    expect(api.saves).toHaveLength(1);
    expect(api.saves[0]!.document.hints).toEqual([{ id: 'h1', text: 'Kubernetes', enabled: true }]);
  });

  it('sends an edit made during a save next, with the ids the first answer gave to added entries', async () => {
    const { api, editor, handed } = await loaded();
    await addWord(editor, 'Ziduvid');
    expect(api.saves).toHaveLength(1);
    const key = keyOf(editor, 'words', 0);
    editor.startEdit(key);
    editor.type('words', key, { text: 'Ziduvid Pro' });
    await addWord(editor, 'Pellwick');
    expect(api.saves).toHaveLength(1); // one save in flight
    const first = api.saves.shift()!;
    const firstAnswer = stored(first.document);
    const givenId = firstAnswer.hints[0]!.id;
    first.resolve({ document: firstAnswer, version: '"v1-b"' });
    await settle();
    expect(api.saves).toHaveLength(1);
    const second = api.saves[0]!;
    expect(second.version).toBe('"v1-b"');
    expect(second.document.hints).toEqual([
      { id: givenId, text: 'Ziduvid Pro', enabled: true },
      { text: 'Pellwick', enabled: true },
    ]);
    expect(handed).toHaveLength(1);
    const secondAnswer = stored(second.document);
    second.resolve({ document: secondAnswer, version: '"v1-c"' });
    await settle();
    expect(editor.get().rows!.words.map((r) => r.entry.id)).toEqual([givenId, secondAnswer.hints[1]!.id]);
    expect(editor.get().rows!.words[0]!.key).toBe(key); // the row keeps its identity
    expect(status(editor.get())).toBe('Saved');
    expect(handed).toHaveLength(2);
  });

  it('keeps the edits after a failed save, and Retry sends them', async () => {
    const { api, editor } = await loaded();
    await addWord(editor, 'Ziduvid');
    api.saves.shift()!.reject(new Error('Could not access saved vocabulary. Your edits are still here; try again.'));
    await settle();
    expect(editor.get().error).toBe('Could not access saved vocabulary. Your edits are still here; try again.');
    expect(status(editor.get())).toBe('Not saved');
    expect(editor.get().rows!.words[0]!.entry.text).toBe('Ziduvid');
    editor.retry();
    expect(api.saves).toHaveLength(1);
    const again = api.saves.shift()!;
    expect(again.document.hints[0]!.text).toBe('Ziduvid');
    again.resolve({ document: stored(again.document), version: '"v1-b"' });
    await settle();
    expect(editor.get().error).toBeNull();
  });
});

describe('conflict', () => {
  it('records a 412 with the unsaved document, drops the queue and reloads', async () => {
    const base: VocabularyDocument = { ...EMPTY, hints: [{ id: 'h1', text: 'Kube', enabled: true }] };
    const { clock, api, editor } = await loaded(base);
    await addWord(editor, 'Ziduvid');
    const key = keyOf(editor, 'words', 0);
    editor.type('words', key, { text: 'Kubernetes' }); // queued behind the save in flight
    api.saves.shift()!.reject(new VocabularyConflict());
    await settle();
    const s = editor.get();
    expect(s.conflict).toEqual({ base, draft: { ...EMPTY, hints: [{ id: 'h1', text: 'Kubernetes', enabled: true }, { text: 'Ziduvid', enabled: true }] } });
    expect(s.editing).toBeNull();
    expect(status(s)).toBe('Loading…');
    await clock.advance(1000);
    expect(api.saves).toHaveLength(0);
    expect(api.loads).toHaveLength(1);
    const current = { ...EMPTY, hints: [{ id: 'h1', text: 'Kube', enabled: true }, { id: 'h2', text: 'Other', enabled: true }] };
    api.loads.shift()!.resolve({ document: current, version: '"v1-x"' });
    await settle();
    expect(documentOf(editor.get().rows!)).toEqual(current);
    expect(editor.canEdit()).toBe(false);
    expect(status(editor.get())).toBe('Not saved');
  });

  it('applies the review on the current version and saves both sides', async () => {
    const base: VocabularyDocument = { ...EMPTY, hints: [{ id: 'h1', text: 'Kube', enabled: true }] };
    const { api, editor } = await loaded(base);
    await addWord(editor, 'Ziduvid');
    api.saves.shift()!.reject(new VocabularyConflict());
    await settle();
    api.loads.shift()!.resolve({ document: { ...base, hints: [...base.hints, { id: 'h2', text: 'Other', enabled: true }] }, version: '"v1-x"' });
    await settle();
    editor.openReview();
    expect(editor.get().review!.changes.map((c) => [c.label, c.conflict])).toEqual([['Ziduvid', false]]);
    expect(editor.canApply()).toBe(true);
    editor.applyReview();
    const save = api.saves.shift()!;
    expect(save.version).toBe('"v1-x"');
    expect(save.document.hints.map((h) => h.text)).toEqual(['Kube', 'Other', 'Ziduvid']);
    expect(editor.get().conflict).toBeNull();
  });

  it('drops the conflict when the review lists nothing', async () => {
    const { api, editor } = await loaded();
    await addWord(editor, 'Ziduvid');
    api.saves.shift()!.reject(new VocabularyConflict());
    await settle();
    api.loads.shift()!.resolve({ document: { ...EMPTY, hints: [{ text: 'Ziduvid', enabled: true }] }, version: '"v1-x"' });
    await settle();
    editor.openReview();
    expect(editor.get().review!.changes).toEqual([]);
    editor.applyReview();
    expect(editor.get().conflict).toBeNull();
    expect(api.saves).toHaveLength(0);
  });
});

describe('review listing and applying', () => {
  const w = (id: string | undefined, text: string, enabled = true): Entry => (id === undefined ? { text, enabled } : { id, text, enabled });
  const doc = (...hints: Entry[]): VocabularyDocument => ({ ...EMPTY, hints: hints as VocabularyDocument['hints'] });

  it.each([
    // name, base, draft, stored, expected [label, conflict, mine]
    ['an unchanged entry is not listed', doc(w('1', 'a')), doc(w('1', 'a')), doc(w('1', 'b')), []],
    ['a change the stored copy already has is not listed', doc(w('1', 'a')), doc(w('1', 'b')), doc(w('1', 'b')), []],
    ['a change only the user made', doc(w('1', 'a')), doc(w('1', 'b')), doc(w('1', 'a')), [['b', false, 'b']]],
    ['both copies changed: a true conflict', doc(w('1', 'a')), doc(w('1', 'b')), doc(w('1', 'c')), [['b', true, 'b']]],
    ['the user deleted it', doc(w('1', 'a')), doc(), doc(w('1', 'a')), [['a', false, undefined]]],
    ['the user edited what the other copy deleted', doc(w('1', 'a')), doc(w('1', 'b')), doc(), [['b', true, 'b']]],
    ['a new entry without id, matched by position', doc(), doc(w(undefined, 'n')), doc(), [['n', false, 'n']]],
    ['a toggle', doc(w('1', 'a')), doc(w('1', 'a', false)), doc(w('1', 'a'), w('2', 'z')), [['a', false, 'a']]],
  ])('%s', (_name, base, draft, current, expected) => {
    const listed = reviewChanges(base, draft, current).map((c) => [c.label, c.conflict, (c.mine as { text?: string } | undefined)?.text]);
    expect(listed).toEqual(expected);
  });

  it.each([
    // A snippet whose copies differ only by a trailing line break must not read the same.
    ['snippets', { phrase: 'home', text: '12 Harbour Road\n', enabled: true }, 'home → 12 Harbour Road↵'],
    ['snippets', { phrase: 'sig', text: 'Best,\r\nDana\r\n\n', enabled: false }, 'sig → Best,\r\nDana↵↵ (off)'],
    ['snippets', { phrase: 'home', text: '12 Harbour Road', enabled: true }, 'home → 12 Harbour Road'],
    ['corrections', { from: 'cube control', to: 'kubectl', enabled: true }, 'cube control → kubectl'],
    ['words', undefined, 'Deleted'],
  ] as [Section, Entry | undefined, string][])('reads a %s entry as %j', (section, entry, text) => {
    expect(reviewText(section, entry)).toBe(text);
  });

  it('re-adds with a new id an entry the other copy deleted, only on "Use my change"', () => {
    const current = doc(w('2', 'kept'));
    const changes = reviewChanges(doc(w('1', 'a'), w('2', 'kept')), doc(w('1', 'b'), w('2', 'kept')), current);
    expect(applyReview(current, changes, ['saved'], () => 'fresh')).toEqual(current);
    expect(applyReview(current, changes, ['none'], () => 'fresh')).toEqual(current);
    expect(applyReview(current, changes, ['mine'], () => 'fresh').hints).toEqual([w('2', 'kept'), w('fresh', 'b')]);
  });

  it('replaces by id, removes a deletion, and leaves other stored entries', () => {
    const base = doc(w('1', 'a'), w('2', 'b'));
    const draft = doc(w('1', 'A'));
    const current = doc(w('1', 'a'), w('2', 'b'), w('3', 'theirs'));
    const changes = reviewChanges(base, draft, current);
    expect(applyReview(current, changes, changes.map(() => 'none'), () => 'x').hints).toEqual([w('1', 'A'), w('3', 'theirs')]);
  });
});

describe('validation', () => {
  it.each<[string, Section, Entry, Entry[], string | null]>([
    ['a correction differing only in case is allowed', 'corrections', { from: 'Tail Scale', to: 'x', enabled: true }, [{ from: 'tail scale', to: 'y', enabled: true }], null],
    ['a correction with the same heard text', 'corrections', { from: ' tail scale ', to: 'x', enabled: true }, [{ from: 'tail scale', to: 'y', enabled: true }], 'There is already a correction for “tail scale”.'],
    ['a correction without heard text', 'corrections', { from: ' ', to: 'x', enabled: true }, [], 'Type what you hear.'],
    ['a correction without replacement', 'corrections', { from: 'a', to: '  ', enabled: true }, [], 'Type what it should say.'],
    ['a word differing in case', 'words', { text: 'KUBERNETES', enabled: true }, [{ text: 'kubernetes', enabled: true }], '“KUBERNETES” is already in your words.'],
    ['a word differing in spacing', 'words', { text: 'New  York', enabled: true }, [{ text: 'new york', enabled: false }], '“New  York” is already in your words.'],
    ['a word in full-width letters', 'words', { text: 'ＡＢＣ', enabled: true }, [{ text: 'abc', enabled: true }], '“ＡＢＣ” is already in your words.'],
    ['a blank word', 'words', { text: '  ', enabled: true }, [], 'Type a word or phrase.'],
    ['a word with an angle bracket', 'words', { text: 'a<b', enabled: true }, [], 'Words can’t contain < or > or line breaks.'],
    ['a word with a line break', 'words', { text: 'a\nb', enabled: true }, [], 'Words can’t contain < or > or line breaks.'],
    ['a 256-byte word', 'words', { text: 'é'.repeat(128), enabled: true }, [], null],
    ['a 257-byte word', 'words', { text: `${'é'.repeat(128)}a`, enabled: true }, [], 'Too long — a word can be at most 256 bytes.'],
    ['a snippet phrase differing in case and spacing', 'snippets', { phrase: 'My  Address', text: 'x', enabled: true }, [{ phrase: 'my address', text: 'y', enabled: true }], 'There is already a snippet for “My  Address”.'],
    ['a snippet without phrase', 'snippets', { phrase: '', text: 'x', enabled: true }, [], 'Type the phrase you will say.'],
    ['a snippet with blank text', 'snippets', { phrase: 'a', text: ' \n', enabled: true }, [], 'Type the text to insert.'],
  ])('%s', (_name, section, entry, others, expected) => {
    expect(validate(section, entry, others)).toBe(expected);
  });

  it('compares text by locale lower case, NFKC and single spaces', () => {
    expect(normalized('  Ｃafé\t\u00a0Bar ')).toBe('café bar');
  });

  // The rule the save, sync and the portable file hold a text to: U+FEFF and Unicode white space
  // only, which JavaScript's own \s does not quite match (U+0085 is white space to Unicode).
  it.each<[string, string, boolean]>([
    ['U+FEFF', '\uFEFF', true],
    ['U+FEFF around a space and a line break', '\uFEFF \n\uFEFF', true],
    ['ideographic space and U+0085', '\u3000\u0085', true],
    ['a letter after U+FEFF', '\uFEFFa', false],
    ['a zero-width space, which is no white space', '\u200B', false],
    ['nothing', '', false],
  ])('counts %s as invisible: %s', (_name, text, expected) => {
    expect(invisibleOnly(text)).toBe(expected);
  });
});

describe('add dialog', () => {
  const shown = (editor: DictionaryEditor) => {
    const c = editor.addCandidate()!;
    return c.shown ? c.problem!.message : null;
  };

  it('shows a field\'s sentence once that field was typed in, or an add was tried', async () => {
    const { api, editor } = await loaded();
    editor.openAdd('corrections');
    expect(editor.addCandidate()!.problem?.message).toBe('Type what you hear.');
    expect(shown(editor)).toBeNull();
    // Typing the heard text and moving on to the empty replacement is no mistake yet.
    editor.setAdd('first', 'tail scale');
    expect(shown(editor)).toBeNull();
    editor.confirmAdd();
    expect(shown(editor)).toBe('Type what it should say.');
    expect(editor.get().add).not.toBeNull();
    expect(api.saves).toHaveLength(0);

    editor.openAdd('corrections');
    editor.setAdd('second', 'x');
    editor.setAdd('second', '');
    expect(shown(editor)).toBeNull();
    editor.setAdd('first', 'a');
    editor.setAdd('first', '');
    expect(shown(editor)).toBe('Type what you hear.');
    editor.setAdd('first', 'a');
    expect(shown(editor)).toBe('Type what it should say.');
  });
});

describe('delete and undo', () => {
  const three: VocabularyDocument = {
    ...EMPTY,
    corrections: [
      { id: 'c1', from: 'a', to: 'A', enabled: true },
      { id: 'c2', from: 'b', to: 'B', enabled: true },
      { id: 'c3', from: 'c', to: 'C', enabled: true },
    ],
  };

  it('restores within 5,000 ms at its index on its tab, saving each step', async () => {
    const { clock, api, editor } = await loaded(three);
    editor.setTab('corrections');
    const key = keyOf(editor, 'corrections', 1);
    editor.delete('corrections', key);
    expect(editor.get().lastDelete?.label).toBe('b → B');
    const first = api.saves.shift()!;
    expect(first.document.corrections.map((c) => c.id)).toEqual(['c1', 'c3']);
    first.resolve({ document: first.document, version: '"v1-b"' });
    editor.setTab('words');
    await clock.advance(4999);
    editor.undo();
    const s = editor.get();
    expect(s.tab).toBe('corrections');
    expect(s.rows!.corrections.map((r) => r.key)).toContain(key);
    expect(s.rows!.corrections.map((r) => r.entry.id)).toEqual(['c1', 'c2', 'c3']);
    expect(s.lastDelete).toBeNull();
    expect(api.saves[0]!.document.corrections.map((c) => c.id)).toEqual(['c1', 'c2', 'c3']);
  });

  it('cannot undo after 5,000 ms', async () => {
    const { clock, api, editor } = await loaded(three);
    editor.delete('corrections', keyOf(editor, 'corrections', 0));
    const save = api.saves.shift()!;
    save.resolve({ document: save.document, version: '"v1-b"' });
    await clock.advance(5000);
    editor.undo();
    expect(editor.get().rows!.corrections).toHaveLength(2);
    expect(api.saves).toHaveLength(0);
  });
});

describe('word capacity', () => {
  const words = (on: number, off = 0, text = (i: number) => `w${i}`) =>
    Array.from({ length: on + off }, (_, i) => ({ text: text(i), enabled: i < on }));

  it.each([
    [115, 'ok', null],
    [116, 'near', null],
    [128, 'near', null],
    [129, 'over', 'Over 128 active words, every transcription fails. Turn some off.'],
  ])('%i enabled words are %s', (n, state, alert) => {
    const c = wordCapacity(words(n, 20));
    expect([c.label, c.state, c.alert]).toEqual([`${n} of 128 active`, state, alert]);
    expect(c.fraction).toBe(Math.min(n / 128, 1));
  });

  it('is near past 4,096 bytes of enabled words', () => {
    expect(wordCapacity(words(16, 5, () => 'x'.repeat(256))).note).toBeNull();
    const c = wordCapacity(words(17, 0, () => 'x'.repeat(241)));
    expect([c.state, c.note]).toEqual(['near', 'Over 4,096 bytes of words: local models refuse the list.']);
  });

  it('refuses a 129th word through the switch and stores an added one turned off', async () => {
    const { api, editor } = await loaded({ ...EMPTY, hints: words(128, 1) as VocabularyDocument['hints'] });
    editor.toggle('words', keyOf(editor, 'words', 128));
    expect(editor.get().capacityNotice).toBe('128 words are already on, the most a transcription accepts. Turn one off first.');
    expect(api.saves).toHaveLength(0);
    await addWord(editor, 'Ziduvid');
    expect(api.saves[0]!.document.hints.at(-1)).toEqual({ text: 'Ziduvid', enabled: false });
    expect(editor.get().capacityNotice).not.toBeNull();
  });

  it('lets a list already over 128 be turned down', async () => {
    const { api, editor } = await loaded({ ...EMPTY, hints: words(130) as VocabularyDocument['hints'] });
    editor.toggle('words', keyOf(editor, 'words', 0));
    expect(api.saves[0]!.document.hints.filter((h) => h.enabled)).toHaveLength(129);
  });
});

describe('loading and sync', () => {
  it('offers no rows after a failed load, nor after a load without a version', async () => {
    for (const answer of [(l: ScriptedApi['loads'][0]) => l.reject(new Error('x')), (l: ScriptedApi['loads'][0]) => l.resolve({ document: EMPTY, version: null })]) {
      const api = new ScriptedApi();
      const editor = new DictionaryEditor({ api, clock: new FakeClock(), saved: () => {}, newId: () => 'x' });
      editor.load();
      answer(api.loads.shift()!);
      await settle();
      expect([editor.get().rows, editor.get().loadFailed, editor.canAdd()]).toEqual([null, true, false]);
    }
  });

  it.each<[string, boolean, (e: DictionaryEditor, key: string) => void]>([
    ['nothing pending', true, () => {}],
    ['a save queued by typing', false, (e, key) => e.type('words', key, { text: 'b' })],
    ['a save in flight', false, (e, key) => e.toggle('words', key)],
    ['a row being edited', false, (e, key) => e.startEdit(key)],
    ['the add dialog open', false, (e) => e.openAdd()],
    ['the snippet dialog open', false, (e) => e.setSnippetDialog(true)],
  ])('an applied sync with %s reloads: %s', async (_name, reloads, setup) => {
    const { api, editor } = await loaded({ ...EMPTY, hints: [{ id: '1', text: 'a', enabled: true }] });
    setup(editor, keyOf(editor, 'words', 0));
    editor.syncApplied();
    expect(api.loads.length).toBe(reloads ? 1 : 0);
  });

  it('holds off a sync reload while the review is open', async () => {
    const { api, editor } = await loaded();
    await addWord(editor, 'a');
    api.saves.shift()!.reject(new VocabularyConflict());
    await settle();
    api.loads.shift()!.resolve({ document: EMPTY, version: '"v1-x"' });
    await settle();
    editor.openReview();
    editor.syncApplied();
    expect(api.loads).toHaveLength(0);
  });

  it('counts enabled words with those off, and matches while searching', async () => {
    const { editor } = await loaded({
      hints: [{ text: 'Kubernetes', enabled: true }, { text: 'kubectl', enabled: false }, { text: 'Ziduvid', enabled: true }],
      corrections: [{ from: 'cube', to: 'Kube', enabled: true }],
      snippets: [{ phrase: 'sig', text: 'Regards', enabled: true }],
    });
    expect(tabCounts(editor.get()).map((c) => [c.count, c.off])).toEqual([[2, 1], [1, 0], [1, 0]]);
    editor.setSearch('KUBE');
    expect(tabCounts(editor.get()).map((c) => c.count)).toEqual([2, 1, 0]);
  });
});
