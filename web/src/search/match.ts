// Text matching shared by the command palette and the settings search: folding, words, the quick
// match, the word score with its edit distance, the ranking of settings and excerpts. Pure.
import { settingsKeywords, type KeywordRow } from './keywords';

export const SECTION_LABELS: Readonly<Record<string, string>> = {
  engine: 'Speech engine',
  shortcuts: 'Shortcuts & pasting',
  microphone: 'Microphone & sound',
  panel: 'Floating panel',
  modes: 'Modes',
  text: 'Text models',
  keys: 'API keys',
  general: 'General',
  appearance: 'Appearance',
  account: 'Account & sync',
  data: 'Privacy & data',
  about: 'About & updates',
};

export function sectionLabel(section: string): string {
  return SECTION_LABELS[section] ?? section;
}

// Lower case, compatibility decomposition, combining marks U+0300–U+036F removed.
export function fold(text: string): string {
  return text.toLowerCase().normalize('NFKD').replace(/[\u0300-\u036f]/g, '');
}

export function words(text: string): string[] {
  return fold(text)
    .split(/[^\p{L}\p{N}]+/u)
    .filter((w) => w !== '');
}

export function quickMatch(query: string, ...texts: string[]): boolean {
  const wanted = words(query);
  if (wanted.length === 0) return true;
  const text = fold(texts.join(' '));
  const have = words(text);
  return wanted.every((q) => have.some((w) => w.startsWith(q)) || (q.length >= 3 && text.includes(q)));
}

// Optimal string alignment: insertions, deletions, substitutions and neighbour swaps, one edit each.
export function editDistance(a: string, b: string): number {
  const x = [...a];
  const y = [...b];
  const d: number[][] = Array.from({ length: x.length + 1 }, (_, i) => Array.from({ length: y.length + 1 }, (_, j) => (i === 0 ? j : j === 0 ? i : 0)));
  const at = (i: number, j: number) => d[i]?.[j] ?? 0;
  for (let i = 1; i <= x.length; i++) {
    for (let j = 1; j <= y.length; j++) {
      const cost = x[i - 1] === y[j - 1] ? 0 : 1;
      let v = Math.min(at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + cost);
      if (i > 1 && j > 1 && x[i - 1] === y[j - 2] && x[i - 2] === y[j - 1]) v = Math.min(v, at(i - 2, j - 2) + 1);
      (d[i] as number[])[j] = v;
    }
  }
  return at(x.length, y.length);
}

export function wordScore(q: string, w: string): number {
  if (w === q) return 3;
  if (w.startsWith(q)) return 2.5;
  const ql = [...q].length;
  const wl = [...w].length;
  if (ql >= 3 && w.includes(q)) return 2;
  const allowed = ql <= 3 ? 0 : ql <= 5 ? 1 : 2;
  if (allowed === 0) return 0;
  if (Math.abs(ql - wl) <= allowed && editDistance(q, w) <= allowed) return 1.5;
  if (wl > ql && editDistance(q, [...w].slice(0, ql).join('')) <= allowed) return 1;
  return 0;
}

export function bestScore(q: string, list: readonly string[]): number {
  return list.reduce((best, w) => Math.max(best, wordScore(q, w)), 0);
}

export function excerpt(text: string, query: readonly string[]): string {
  if (text.length <= 110) return text;
  const lower = text.toLowerCase();
  let at = 0;
  for (const q of query) {
    const found = lower.indexOf(q);
    if (found >= 0) {
      at = found;
      break;
    }
  }
  const start = Math.max(0, Math.min(at - 40, text.length - 110));
  const end = start + 110;
  return `${start > 0 ? '…' : ''}${text.slice(start, end).trim()}${end < text.length ? '…' : ''}`;
}

export interface SettingsEntry {
  section: string;
  title: string;
  group?: string | undefined;
  texts: readonly string[];
}

export interface SettingsResult {
  section: string;
  sectionLabel: string;
  title: string;
  group: string;
  snippet?: string;
}

export function rankSettings(query: string, entries: readonly SettingsEntry[], keywords: readonly KeywordRow[] = settingsKeywords): SettingsResult[] {
  const wanted = words(query);
  if (wanted.length === 0) return [];
  const seen = new Set<string>();
  const scored: { score: number; order: number; result: SettingsResult }[] = [];
  entries.forEach((entry, order) => {
    const group = entry.group ?? '';
    const label = sectionLabel(entry.section);
    const titleWords = words(entry.title);
    const contextWords = words(`${group} ${label}`);
    const keywordWords = keywords.filter((k) => k.section === entry.section && k.title === entry.title).flatMap((k) => words(k.keywords));
    const texts = entry.texts.filter((t) => t !== entry.title && t !== group).map((t) => ({ text: t, words: words(t) }));
    let total = 0;
    let needsSnippet = false;
    let snippetFrom: number | null = null;
    for (const q of wanted) {
      const head = Math.max(3 * bestScore(q, titleWords), 2 * bestScore(q, contextWords));
      let best = Math.max(head, 1.5 * bestScore(q, keywordWords));
      texts.forEach((t, i) => {
        const s = bestScore(q, t.words);
        if (s > 0 && (snippetFrom === null || i < snippetFrom)) snippetFrom = i;
        best = Math.max(best, s);
      });
      if (best === 0) return;
      if (head === 0) needsSnippet = true;
      total += best;
    }
    const key = `${entry.section}\u0000${entry.title}`;
    if (seen.has(key)) return;
    seen.add(key);
    const result: SettingsResult = { section: entry.section, sectionLabel: label, title: entry.title, group };
    if (needsSnippet && snippetFrom !== null) result.snippet = excerpt(texts[snippetFrom]?.text ?? '', wanted);
    scored.push({ score: total, order, result });
  });
  return scored.sort((a, b) => b.score - a.score || a.order - b.order).map((s) => s.result);
}

// The keyword table as entries, which is what the palette searches.
export const keywordEntries: readonly SettingsEntry[] = settingsKeywords.map((k) => ({ section: k.section, title: k.title, texts: [] }));
