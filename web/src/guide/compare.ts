// The practice step's word comparison: which words of the prompt came back, ignoring punctuation,
// capitalisation and the form of apostrophes. Pure.

export type WordStatus = 'match' | 'missing' | 'extra';

export interface ComparedWord {
  word: string;
  status: WordStatus;
}

export interface Comparison {
  words: ComparedWord[];
  matched: number;
  expected: number;
}

// Anything but letters, digits, combining marks and the apostrophe separates words.
const SEPARATOR = /[^\p{L}\p{N}\p{M}']+/gu;
const TYPOGRAPHIC_APOSTROPHES = /[\u2018\u2019\u02BC\u05F3]/g;

export function practiceWords(text: string): string[] {
  return text
    .normalize('NFC')
    .toLowerCase()
    .replace(TYPOGRAPHIC_APOSTROPHES, "'")
    .replace(SEPARATOR, ' ')
    .split(' ')
    .filter((w) => w !== '');
}

export function compareWords(expectedText: string, spokenText: string): Comparison {
  const a = practiceWords(expectedText);
  const b = practiceWords(spokenText);
  // lcs[i][j]: the longest common subsequence of a[i..] and b[j..].
  const lcs: number[][] = Array.from({ length: a.length + 1 }, () => new Array<number>(b.length + 1).fill(0));
  for (let i = a.length - 1; i >= 0; i--) {
    for (let j = b.length - 1; j >= 0; j--) {
      lcs[i]![j] = a[i] === b[j] ? lcs[i + 1]![j + 1]! + 1 : Math.max(lcs[i + 1]![j]!, lcs[i]![j + 1]!);
    }
  }
  const words: ComparedWord[] = [];
  let i = 0;
  let j = 0;
  let matched = 0;
  while (i < a.length && j < b.length) {
    if (a[i] === b[j]) {
      words.push({ word: b[j]!, status: 'match' });
      matched++;
      i++;
      j++;
    } else if (lcs[i + 1]![j]! >= lcs[i]![j + 1]!) {
      words.push({ word: a[i]!, status: 'missing' });
      i++;
    } else {
      words.push({ word: b[j]!, status: 'extra' });
      j++;
    }
  }
  for (; i < a.length; i++) words.push({ word: a[i]!, status: 'missing' });
  for (; j < b.length; j++) words.push({ word: b[j]!, status: 'extra' });
  return { words, matched, expected: a.length };
}
