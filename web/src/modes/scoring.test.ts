import { describe, expect, it } from 'vitest';
import { lowerMedian, score, scoreWords, summarise, type ScoredResult } from './scoring';

describe('scoring', () => {
  it('an output equal to its input loses nothing and counts only strong fillers and repeats', () => {
    const text = 'Um so I I need the the report. Can you send it?';
    expect(score(text, text)).toEqual({ lost: 0, lostQuestion: false, lostEnding: false, leftovers: 3, changedLanguage: false });
  });

  it.each([
    ['a lost question', 'Can you send the report?', 'Send the report.', { lostQuestion: true }],
    ['a lost ending at 60 %', 'Fine. Bring apples, bread, honey, tomorrow.', 'Fine. Bring apples.', { lostEnding: true }],
    ['an ending 40 % lost', 'Fine. Bring apples, bread, honey, tomorrow.', 'Fine. Bring apples, bread.', { lostEnding: false }],
    ['a changed script', 'שלום לכולם', 'Hello everyone', { changedLanguage: true }],
    ['the same script', 'שלום לכולם', 'שלום לכולם!', { changedLanguage: false }],
  ])('%s', (_, input, output, expected) => expect(score(input, output)).toMatchObject(expected));

  it('does not count Hebrew fillers as lost and counts strong ones left over', () => {
    const s = score('אה כאילו בעצם אני צריך חלב', 'אממ אני צריך חלב');
    expect(s.lost).toBe(0);
    expect(s.leftovers).toBe(1);
  });

  it('matches each output word once', () => {
    expect(score('apple apple pear', 'apple pear').lost).toBeCloseTo(1 / 3);
  });

  it('reads words with typographic apostrophes as one', () => {
    expect(scoreWords('Don’t STOP, it’s 3pm')).toEqual(["don't", 'stop', "it's", '3pm']);
  });
});

describe('summaries', () => {
  it.each([
    [[], null],
    [[5], 5],
    [[4, 1, 3, 2], 2],
    [[9, 1, 5], 5],
  ])('lower median of %j is %s', (values, median) => expect(lowerMedian(values)).toBe(median));

  it('summarises versions with results only, in version order', () => {
    const r = (versionId: string, ms: number, lost: number, flags: Partial<ScoredResult['score']> = {}): ScoredResult => ({
      versionId,
      jobId: 'j',
      ms,
      text: '',
      input: '',
      score: { lost, lostQuestion: false, lostEnding: false, leftovers: 1, changedLanguage: false, ...flags },
    });
    const rows = summarise(['draft', 'empty', 'v1'], [r('v1', 900, 0.5, { lostQuestion: true }), r('draft', 300, 0.1), r('draft', 100, 0.3, { changedLanguage: true, lostEnding: true })]);
    expect(rows).toEqual([
      { versionId: 'draft', edits: 2, typicalMs: 100, wordsLost: 0.1, dropped: 1, fillersLeft: 2, language: 1 },
      { versionId: 'v1', edits: 1, typicalMs: 900, wordsLost: 0.5, dropped: 1, fillersLeft: 1, language: 0 },
    ]);
  });
});
