import { describe, expect, it } from 'vitest';
import { settingsKeywords } from './keywords';
import { editDistance, excerpt, fold, keywordEntries, quickMatch, rankSettings, wordScore, words } from './match';

describe('folding and words', () => {
  it('lower-cases, drops accents and cuts at anything that is not a letter or number in any script', () => {
    expect(fold('Ćafé ÉCOLE')).toBe('cafe ecole');
    expect(words('Record-and-stop, שלום! ﬁne 42')).toEqual(['record', 'and', 'stop', 'שלום', 'fine', '42']);
  });
});

describe('quickMatch', () => {
  it.each([
    ['', ['anything'], true],
    ['go stat', ['Go to Statistics', 'stats numbers words'], true],
    ['tis', ['Go to Statistics'], true],
    ['ti', ['Go to Statistics'], false],
    ['st', ['Go to Statistics'], true],
    ['résumé', ['Resume the meeting'], true],
    ['home dict', ['Go to Home', 'history dictations'], true],
    ['home xyz', ['Go to Home', 'history dictations'], false],
  ] as const)('%j against %j: %s', (query, texts, expected) => expect(quickMatch(query, ...texts)).toBe(expected));
});

describe('wordScore', () => {
  it.each([
    ['keys', 'keys', 3],
    ['ke', 'keys', 2.5],
    ['ram', 'program', 2],
    ['ra', 'program', 0],
    ['shortcu', 'shortcut', 2.5],
    ['shortut', 'shortcut', 1.5],
    ['shotrcut', 'shortcut', 1.5],
    ['micro', 'microphone', 2.5],
    ['mircop', 'microphone', 1],
    ['kex', 'keys', 0],
    ['theem', 'theme', 1.5],
    ['abcdef', 'uvwxyz', 0],
  ] as const)('%s against %s scores %s', (q, w, score) => expect(wordScore(q, w)).toBe(score));

  it('counts a neighbour swap as one edit', () => {
    expect(editDistance('ca', 'ac')).toBe(1);
    expect(editDistance('kitten', 'sitting')).toBe(3);
    expect(editDistance('', 'abc')).toBe(3);
  });
});

describe('rankSettings', () => {
  it('finds "Record and stop" for the word shortcut with one letter left out, by its keywords', () => {
    const results = rankSettings('shortut', keywordEntries);
    expect(results).toContainEqual({ section: 'shortcuts', sectionLabel: 'Shortcuts & pasting', title: 'Record and stop', group: '' });
    // Outside its section only the keyword carries it.
    expect(rankSettings('shortut', [{ section: 'general', title: 'Record and stop', texts: [] }], [])).toEqual([]);
    expect(rankSettings('shortut', [{ section: 'general', title: 'Record and stop', texts: [] }], [{ section: 'general', title: 'Record and stop', keywords: 'shortcut' }])).toHaveLength(1);
  });

  it('ranks the row titled Theme above paragraphs that mention it, without a snippet', () => {
    const entries = [
      { section: 'panel', title: 'Colours', texts: ['The panel follows the theme of the window unless you pick colours here.'] },
      { section: 'appearance', title: 'Theme', group: 'Look', texts: ['Theme', 'Pick one theme for every window.'] },
    ];
    const [first, second] = rankSettings('Theme', entries);
    expect(first).toEqual({ section: 'appearance', sectionLabel: 'Appearance', title: 'Theme', group: 'Look' });
    expect(second?.title).toBe('Colours');
    expect(second?.snippet).toBe('The panel follows the theme of the window unless you pick colours here.');
  });

  it('drops entries where one query word scores nothing, and repeats of a section and title', () => {
    const entries = [
      { section: 'general', title: 'Output', texts: ['Translate into English'] },
      { section: 'general', title: 'Output', texts: ['Another block of the same row'] },
    ];
    expect(rankSettings('output', entries)).toHaveLength(1);
    expect(rankSettings('output zebra', entries)).toEqual([]);
    expect(rankSettings('  ', entries)).toEqual([]);
  });

  it('searches exactly the 52 keyword rows in the palette', () => {
    expect(settingsKeywords).toHaveLength(52);
    expect(rankSettings('keyring', keywordEntries)).toEqual([]);
    expect(rankSettings('gdpr', keywordEntries).map((r) => r.title)).toEqual(['Privacy policy']);
  });
});

describe('excerpt', () => {
  it('shows short texts whole and cuts long ones around the first hit', () => {
    expect(excerpt('short text', ['text'])).toBe('short text');
    const long = `${'a'.repeat(250)}hit${'b'.repeat(47)}`;
    expect(long).toHaveLength(300);
    const cut = excerpt(long, ['hit']);
    expect(cut).toBe(`…${long.slice(190)}`);
    expect(cut.endsWith('…')).toBe(false);
    const early = excerpt(`${'x'.repeat(10)} hit ${'y'.repeat(200)}`, ['nothing', 'hit']);
    expect(early.startsWith('…')).toBe(false);
    expect(early.endsWith('…')).toBe(true);
  });
});
