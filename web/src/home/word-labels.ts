// How Home writes a word count (counted by the page's one counter in text/words).

// " · 1 word", " · 3 words", and nothing for none.
export function wordSuffix(n: number): string {
  if (n === 0) return '';
  return n === 1 ? ' · 1 word' : ` · ${n} words`;
}

// The chip form: "1 word", "{n} words".
export function wordLabel(n: number): string {
  return n === 1 ? '1 word' : `${n} words`;
}
