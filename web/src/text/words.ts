// The one word counter of the page: Home's counts and the statistics agree because both use it.
// A word starts with a letter or digit, goes on with letters, digits or combining marks, and may be
// continued across an apostrophe, a typographic apostrophe, a Hebrew gershayim or geresh, or a
// hyphen followed by more of them; so "don’t", "e-mail" and "א״ב" are one word each.
const WORD = /[\p{L}\p{N}][\p{L}\p{N}\p{M}]*(?:['’״׳-][\p{L}\p{N}\p{M}]+)*/gu;

export function countWords(text: string): number {
  let n = 0;
  for (const _ of text.matchAll(WORD)) n += 1;
  return n;
}
