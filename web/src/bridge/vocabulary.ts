// The personal dictionary client on /api/v1/vocabulary, with optimistic versions (ETag/If-Match).

import { apiFetch, isRecord, readJsonBody } from './api';

export interface VocabularyHint {
  id?: string;
  text: string;
  enabled: boolean;
}
export interface VocabularyCorrection {
  id?: string;
  from: string;
  to: string;
  enabled: boolean;
}
export interface VocabularySnippet {
  id?: string;
  phrase: string;
  text: string;
  enabled: boolean;
}
export interface VocabularyDocument {
  hints: VocabularyHint[];
  corrections: VocabularyCorrection[];
  snippets: VocabularySnippet[];
}
// What transcription options carry: the enabled entries only.
export interface Vocabulary {
  hints: string[];
  corrections: { from: string; to: string }[];
  snippets: { phrase: string; text: string }[];
}

export class VocabularyConflict extends Error {
  constructor() {
    super('The saved dictionary changed while you were editing.');
    this.name = 'VocabularyConflict';
  }
}

export const VOCABULARY_INVALID = 'The server returned invalid vocabulary settings.';
const VOCABULARY_FAILED = 'Could not access saved vocabulary. Your edits are still here; try again.';
const VOCABULARY_422 = 'Check for blank entries or oversized settings.';
const VOCABULARY_413 = 'Settings exceed the 256 KiB request limit.';

const ADDRESS = '/api/v1/vocabulary';

function text(value: unknown): string | null {
  return typeof value === 'string' ? value : null;
}

function enabledOf(entry: Record<string, unknown>): boolean | null {
  if (entry.enabled === undefined) return true;
  return typeof entry.enabled === 'boolean' ? entry.enabled : null;
}

function withId<T extends object>(entry: Record<string, unknown>, value: T): T & { id?: string } {
  return typeof entry.id === 'string' ? { ...value, id: entry.id } : value;
}

// Reads a dictionary document: plain-string hints become enabled entries, and entries without
// `enabled` are enabled. Null when the shape is not a dictionary.
export function normalizeVocabulary(document: unknown): VocabularyDocument | null {
  if (!isRecord(document)) return null;
  const { hints, corrections, snippets } = document;
  if (!Array.isArray(hints) || !Array.isArray(corrections) || !Array.isArray(snippets)) return null;
  const out: VocabularyDocument = { hints: [], corrections: [], snippets: [] };
  for (const hint of hints) {
    if (typeof hint === 'string') {
      out.hints.push({ text: hint, enabled: true });
      continue;
    }
    if (!isRecord(hint)) return null;
    const t = text(hint.text);
    const enabled = enabledOf(hint);
    if (t === null || enabled === null) return null;
    out.hints.push(withId(hint, { text: t, enabled }));
  }
  for (const c of corrections) {
    if (!isRecord(c)) return null;
    const from = text(c.from);
    const to = text(c.to);
    const enabled = enabledOf(c);
    if (from === null || to === null || enabled === null) return null;
    out.corrections.push(withId(c, { from, to, enabled }));
  }
  for (const s of snippets) {
    if (!isRecord(s)) return null;
    const phrase = text(s.phrase);
    const t = text(s.text);
    const enabled = enabledOf(s);
    if (phrase === null || t === null || enabled === null) return null;
    out.snippets.push(withId(s, { phrase, text: t, enabled }));
  }
  return out;
}

export function activeVocabulary(document: VocabularyDocument): Vocabulary {
  return {
    hints: document.hints.filter((h) => h.enabled).map((h) => h.text),
    corrections: document.corrections.filter((c) => c.enabled).map(({ from, to }) => ({ from, to })),
    snippets: document.snippets.filter((s) => s.enabled).map(({ phrase, text: t }) => ({ phrase, text: t })),
  };
}

export interface VersionedVocabulary {
  document: VocabularyDocument;
  version: string | null;
}

async function request(method: 'GET' | 'PUT', document?: VocabularyDocument, version?: string): Promise<VersionedVocabulary> {
  const headers: Record<string, string> = {};
  const init: RequestInit = { method };
  if (document !== undefined) {
    headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify({ api_version: '1', data: document });
  }
  if (version !== undefined) headers['If-Match'] = version;
  if (Object.keys(headers).length > 0) init.headers = headers;
  let response: Response;
  try {
    response = await apiFetch(ADDRESS, init);
  } catch {
    throw new Error(VOCABULARY_FAILED);
  }
  if (response.status === 412) throw new VocabularyConflict();
  if (!response.ok) {
    throw new Error(response.status === 422 ? VOCABULARY_422 : response.status === 413 ? VOCABULARY_413 : VOCABULARY_FAILED);
  }
  const body = await readJsonBody(response);
  const normalized = isRecord(body) && body.api_version === '1' ? normalizeVocabulary(body.data) : null;
  if (normalized === null) throw new Error(VOCABULARY_INVALID);
  return { document: normalized, version: response.headers.get('ETag') };
}

export const vocabularyApi = {
  load: async (): Promise<VocabularyDocument> => (await request('GET')).document,
  save: async (document: VocabularyDocument): Promise<VocabularyDocument> => (await request('PUT', document)).document,
  loadVersioned: (): Promise<VersionedVocabulary> => request('GET'),
  saveIf: (document: VocabularyDocument, version: string): Promise<VersionedVocabulary> => request('PUT', document, version),
};
