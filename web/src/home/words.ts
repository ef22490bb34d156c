// The one word count the screens share: runs of letters, digits and combining marks that start with
// a letter or digit; an apostrophe (' or ’), a Hebrew geresh or gershayim, or a hyphen between two
// such runs keeps them one word ("don’t", "e-mail", "צה״ל"). Pure.

const WORD = /[\p{L}\p{N}][\p{L}\p{N}\p{M}]*(?:['’\u05F3\u05F4-][\p{L}\p{N}][\p{L}\p{N}\p{M}]*)*/gu;

export function countWords(text: string): number {
  let n = 0;
  for (const _ of text.matchAll(WORD)) n++;
  return n;
}

// " · 1 word", " · 3 words", and nothing for none.
export function wordSuffix(n: number): string {
  if (n === 0) return '';
  return n === 1 ? ' · 1 word' : ` · ${n} words`;
}

// The chip form: "1 word", "{n} words".
export function wordLabel(n: number): string {
  return n === 1 ? '1 word' : `${n} words`;
}
