// What changed between what was heard and the shown text, word by word. The common beginning and
// end are kept as they are; the middle is compared with a longest-common-subsequence table, unless
// the table would pass 1,000,000 cells, when the middle is one removed and one added piece. Pure.

export interface DiffPiece {
  kind: 'same' | 'removed' | 'added';
  text: string;
}

export const MAX_DIFF_CELLS = 1_000_000;

const TOKEN = /[\p{L}\p{N}\p{M}_]+|\s+|[^]/gu;

export function diffTokens(text: string): string[] {
  return text.match(TOKEN) ?? [];
}

function push(out: DiffPiece[], kind: DiffPiece['kind'], text: string): void {
  if (text === '') return;
  const last = out.at(-1);
  if (last !== undefined && last.kind === kind) last.text += text;
  else out.push({ kind, text });
}

export function wordDiff(before: string, after: string): DiffPiece[] {
  const a = diffTokens(before);
  const b = diffTokens(after);
  let start = 0;
  while (start < a.length && start < b.length && a[start] === b[start]) start++;
  let endA = a.length;
  let endB = b.length;
  while (endA > start && endB > start && a[endA - 1] === b[endB - 1]) {
    endA--;
    endB--;
  }
  const out: DiffPiece[] = [];
  push(out, 'same', a.slice(0, start).join(''));
  const m = endA - start;
  const n = endB - start;
  if ((m + 1) * (n + 1) > MAX_DIFF_CELLS) {
    push(out, 'removed', a.slice(start, endA).join(''));
    push(out, 'added', b.slice(start, endB).join(''));
  } else {
    // lcs[i][j]: the longest common subsequence of a[start+i..endA) and b[start+j..endB).
    const width = n + 1;
    const lcs = new Uint32Array((m + 1) * width);
    for (let i = m - 1; i >= 0; i--) {
      for (let j = n - 1; j >= 0; j--) {
        lcs[i * width + j] =
          a[start + i] === b[start + j] ? (lcs[(i + 1) * width + j + 1] ?? 0) + 1 : Math.max(lcs[(i + 1) * width + j] ?? 0, lcs[i * width + j + 1] ?? 0);
      }
    }
    let i = 0;
    let j = 0;
    while (i < m || j < n) {
      if (i < m && j < n && a[start + i] === b[start + j]) {
        push(out, 'same', a[start + i] ?? '');
        i++;
        j++;
      } else if (i < m && (j >= n || (lcs[(i + 1) * width + j] ?? 0) >= (lcs[i * width + j + 1] ?? 0))) {
        push(out, 'removed', a[start + i] ?? '');
        i++;
      } else {
        push(out, 'added', b[start + j] ?? '');
        j++;
      }
    }
  }
  push(out, 'same', a.slice(endA).join(''));
  return out;
}
