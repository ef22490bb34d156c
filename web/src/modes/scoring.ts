// How one comparison result is scored against the transcript it came from, and the per-version
// summary of the table. Rough on purpose: it flags what a reader should look at, it does not grade.

const FILLERS = new Set([
  'um', 'uh', 'uhm', 'erm', 'hmm', 'like', 'so', 'okay', 'ok', 'yeah', 'you', 'know', 'i', 'mean', 'basically', 'actually',
  'just', 'kind', 'of', 'sort', 'right', 'well', 'אה', 'אמ', 'אממ', 'כאילו', 'בעצם', 'יעני', 'טוב', 'אז', 'נו',
]);
const STRONG_FILLERS = new Set(['um', 'uh', 'uhm', 'erm', 'אה', 'אמ', 'אממ']);
const WORD = /[\p{L}\p{N}']+/gu;
const HEBREW = /[\u0590-\u05FF]/;

export interface Score {
  lost: number;
  lostQuestion: boolean;
  lostEnding: boolean;
  leftovers: number;
  changedLanguage: boolean;
}

export function scoreWords(text: string): string[] {
  return text.toLowerCase().replaceAll('’', "'").match(WORD) ?? [];
}

const questions = (text: string) => [...text].filter((c) => c === '?').length;

function lastSentence(text: string): string | null {
  const pieces = text
    .trim()
    .split(/(?<=[.?!])\s+/)
    .filter((p) => scoreWords(p).length > 0);
  return pieces.at(-1) ?? null;
}

export function score(input: string, output: string): Score {
  const a = scoreWords(input);
  const b = scoreWords(output);
  const pool = new Map<string, number>();
  for (const w of b) pool.set(w, (pool.get(w) ?? 0) + 1);
  const meaningful = a.filter((w) => !FILLERS.has(w));
  let unmatched = 0;
  for (const w of meaningful) {
    const left = pool.get(w) ?? 0;
    if (left > 0) pool.set(w, left - 1);
    else unmatched += 1;
  }
  const outputWords = new Set(b);
  const ending = lastSentence(input);
  const endingWords = ending === null ? [] : scoreWords(ending).filter((w) => !FILLERS.has(w) && [...w].length > 2);
  const absent = endingWords.filter((w) => !outputWords.has(w)).length;
  let leftovers = 0;
  b.forEach((w, i) => {
    if (STRONG_FILLERS.has(w)) leftovers += 1;
    if (i > 0 && b[i - 1] === w) leftovers += 1;
  });
  return {
    lost: meaningful.length === 0 ? 0 : unmatched / meaningful.length,
    lostQuestion: questions(input) > questions(output),
    lostEnding: endingWords.length > 0 && absent / endingWords.length >= 0.6,
    leftovers,
    changedLanguage: HEBREW.test(input) !== HEBREW.test(output),
  };
}

// The element at ⌈n/2⌉ − 1 of the sorted values: of two middles, the lower one.
export function lowerMedian(values: readonly number[]): number | null {
  if (values.length === 0) return null;
  const sorted = [...values].sort((x, y) => x - y);
  return sorted[Math.ceil(sorted.length / 2) - 1] ?? null;
}

export interface ScoredResult {
  versionId: string;
  jobId: string;
  ms: number;
  text: string;
  input: string;
  score: Score;
}

export interface VersionSummary {
  versionId: string;
  edits: number;
  typicalMs: number;
  wordsLost: number;
  dropped: number;
  fillersLeft: number;
  language: number;
}

// One summary per version that has a result, in the order of `versionIds`.
export function summarise(versionIds: readonly string[], results: readonly ScoredResult[]): VersionSummary[] {
  const out: VersionSummary[] = [];
  for (const versionId of versionIds) {
    const own = results.filter((r) => r.versionId === versionId);
    if (own.length === 0) continue;
    out.push({
      versionId,
      edits: own.length,
      typicalMs: lowerMedian(own.map((r) => r.ms)) ?? 0,
      wordsLost: lowerMedian(own.map((r) => r.score.lost)) ?? 0,
      dropped: own.filter((r) => r.score.lostQuestion || r.score.lostEnding).length,
      fillersLeft: own.reduce((sum, r) => sum + r.score.leftovers, 0),
      language: own.filter((r) => r.score.changedLanguage).length,
    });
  }
  return out;
}
