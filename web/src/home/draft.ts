// The live draft split for drawing: the last nine words are new, everything before them settled.
// Whitespace between words is kept so the draft reads as it was heard. Pure.

const NEW_WORDS = 9;

export interface DraftParts {
  settled: string;
  fresh: string;
}

export function splitDraft(text: string): DraftParts {
  const pieces = text.split(/(\s+)/).filter((p) => p !== '');
  let words = 0;
  let cut = pieces.length;
  for (let i = pieces.length - 1; i >= 0; i--) {
    if (/^\s+$/.test(pieces[i] ?? '')) continue;
    if (words === NEW_WORDS) break;
    words++;
    cut = i;
  }
  return { settled: pieces.slice(0, cut).join(''), fresh: pieces.slice(cut).join('') };
}
