import { afterEach, describe, expect, it, vi } from 'vitest';
import { apiRequest, ApiRequestError, envelopeInit } from './api';
import { invokeNative, isDesktop, listenNative, NATIVE_HOST_UNAVAILABLE, SHELL_GLOBAL } from './host';
import { command } from './ipc';
import { formatClock, modesApi, polishNotice, polishWaitMs } from './modes';
import { activeVocabulary, normalizeVocabulary, vocabularyApi, VocabularyConflict } from './vocabulary';

interface Seen {
  address: string;
  init: RequestInit | undefined;
}

// Answers every request with one scripted response and records what was sent.
function answer(status: number, body: string, headers: Record<string, string> = {}): Seen[] {
  const seen: Seen[] = [];
  vi.stubGlobal('fetch', (address: string, init?: RequestInit) => {
    seen.push({ address, init });
    return Promise.resolve(new Response(status === 204 ? null : body, { status, headers }));
  });
  return seen;
}

afterEach(() => vi.unstubAllGlobals());

const envelope = (data: unknown) => JSON.stringify({ api_version: '1', data });
const errorBody = (message: string) =>
  JSON.stringify({ api_version: '1', error: { code: 'storage_failed', message, retryable: true, retry_after_ms: null } });

describe('apiRequest', () => {
  it.each([
    ['success returns data', 200, envelope({ id: 7 }), { data: { id: 7 } }],
    ['201 is a success', 201, envelope([1]), { data: [1] }],
    ['503 with an error envelope', 503, errorBody('Storage is busy.'), { error: 'Storage is busy.', status: 503 }],
    ['502 with an HTML body', 502, '<html>bad gateway</html>', { error: 'Request failed (502). Saved audio is still available.', status: 502 }],
    ['404 whose error has no message', 404, JSON.stringify({ api_version: '1', error: { code: 'x' } }), { error: 'Request failed (404). Saved audio is still available.', status: 404 }],
    ['error envelope of another version', 400, JSON.stringify({ api_version: '2', error: { message: 'no' } }), { error: 'Request failed (400). Saved audio is still available.', status: 400 }],
    ['200 with null data', 200, envelope(null), { error: 'The server returned an invalid response. Saved audio is still available.', status: 200 }],
    ['200 without a version', 200, JSON.stringify({ data: 1 }), { error: 'The server returned an invalid response. Saved audio is still available.', status: 200 }],
    ['200 that is not JSON', 200, 'ok', { error: 'The server returned an invalid response. Saved audio is still available.', status: 200 }],
  ] as const)('%s', async (_name, status, body, expected) => {
    answer(status, body);
    const result = apiRequest('/api/v1/jobs/x');
    if ('data' in expected) {
      await expect(result).resolves.toEqual(expected.data);
    } else {
      const error = await result.catch((e: unknown) => e);
      expect(error).toBeInstanceOf(ApiRequestError);
      expect(error).toMatchObject({ message: expected.error, status: expected.status });
    }
  });

  it('sends envelope bodies with their method and JSON type', async () => {
    const seen = answer(200, envelope({}));
    await modesApi.bind('a b/c', { id: 'regular' });
    expect(seen[0]?.address).toBe('/api/v1/recordings/a%20b%2Fc/mode');
    expect(seen[0]?.init).toEqual(envelopeInit('POST', { profile: { id: 'regular' } }));
    expect(JSON.parse(String(seen[0]?.init?.body))).toEqual({ api_version: '1', data: { profile: { id: 'regular' } } });
  });
});

const document = {
  hints: ['Quillo', { text: 'Tel Aviv', enabled: false }],
  corrections: [{ from: 'kwilo', to: 'Quillo' }],
  snippets: [{ phrase: 'my address', text: '1 Main St', enabled: true, id: 's1' }],
};

describe('vocabularyApi', () => {
  it.each([
    ['412 is a conflict', 412, '', VocabularyConflict, 'The saved dictionary changed while you were editing.'],
    ['422', 422, errorBody('blank'), Error, 'Check for blank entries or oversized settings.'],
    ['413', 413, '', Error, 'Settings exceed the 256 KiB request limit.'],
    ['500', 500, errorBody('x'), Error, 'Could not access saved vocabulary. Your edits are still here; try again.'],
    ['answer without snippets', 200, envelope({ hints: [], corrections: [] }), Error, 'The server returned invalid vocabulary settings.'],
    ['answer of another version', 200, JSON.stringify({ api_version: '2', data: document }), Error, 'The server returned invalid vocabulary settings.'],
    ['entry with a non-boolean enabled', 200, envelope({ ...document, hints: [{ text: 'a', enabled: 'yes' }] }), Error, 'The server returned invalid vocabulary settings.'],
  ] as const)('%s', async (_name, status, body, type, message) => {
    answer(status, body);
    const error = await vocabularyApi.saveIf(normalizeVocabulary(document)!, '"v1-abc"').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(type);
    expect(error).toMatchObject({ message });
  });

  it('sends If-Match and the envelope on a versioned save, and returns the new version', async () => {
    const seen = answer(200, envelope(document), { ETag: '"v1-new"' });
    const saved = await vocabularyApi.saveIf(normalizeVocabulary(document)!, '"v1-old"');
    expect(saved.version).toBe('"v1-new"');
    expect(seen[0]?.init?.headers).toEqual({ 'Content-Type': 'application/json', 'If-Match': '"v1-old"' });
    expect(seen[0]?.init?.method).toBe('PUT');
  });

  it('sends no headers on a load and normalises the answer', async () => {
    const seen = answer(200, envelope(document), { ETag: '"v1-a"' });
    const loaded = await vocabularyApi.loadVersioned();
    expect(seen[0]?.init?.headers).toBeUndefined();
    expect(loaded.document.hints).toEqual([
      { text: 'Quillo', enabled: true },
      { text: 'Tel Aviv', enabled: false },
    ]);
    expect(loaded.document.corrections[0]?.enabled).toBe(true);
    expect(activeVocabulary(loaded.document)).toEqual({
      hints: ['Quillo'],
      corrections: [{ from: 'kwilo', to: 'Quillo' }],
      snippets: [{ phrase: 'my address', text: '1 Main St' }],
    });
  });
});

describe('native host', () => {
  it('refuses commands and events outside the desktop', async () => {
    expect(isDesktop()).toBe(false);
    await expect(invokeNative('preferences_get')).rejects.toThrow(NATIVE_HOST_UNAVAILABLE);
    await expect(listenNative('quillo-sync', () => {})).rejects.toThrow(NATIVE_HOST_UNAVAILABLE);
  });

  it.each([
    ['a foreign origin', 'http://127.0.0.1:8000', false],
    ['the custom scheme', 'pellwick://localhost', true],
    ['the https local host', 'https://pellwick.localhost', true],
  ] as const)('with a shell object on %s desktop mode is %s', async (_name, origin, desktop) => {
    const calls: unknown[] = [];
    const shell = {
      invoke: (command: string, args: unknown) => {
        calls.push([command, args]);
        return Promise.resolve(null);
      },
      listen: () => Promise.resolve(() => {}),
    };
    vi.stubGlobal('window', { location: { origin }, [SHELL_GLOBAL]: shell });
    expect(isDesktop()).toBe(desktop);
    const result = invokeNative('window_state', { a: 1 });
    if (desktop) {
      await expect(result).resolves.toBeNull();
      expect(calls).toEqual([[command('window_state'), { a: 1 }]]);
    } else {
      await expect(result).rejects.toThrow(NATIVE_HOST_UNAVAILABLE);
      expect(calls).toEqual([]);
    }
  });

  it('hands listeners the payload only', async () => {
    const received: unknown[] = [];
    const shell = {
      invoke: () => Promise.resolve(null),
      listen: (_event: string, handler: (e: { payload: unknown }) => void) => {
        handler({ payload: { kind: 'applied' } });
        return Promise.resolve(() => {});
      },
    };
    vi.stubGlobal('window', { location: { origin: 'pellwick://localhost' }, [SHELL_GLOBAL]: shell });
    await listenNative('quillo-sync', (p) => received.push(p));
    expect(received).toEqual([{ kind: 'applied' }]);
  });
});

describe('shared mode values', () => {
  it.each([
    [59_999, '00:59'],
    [61_000, '01:01'],
    [3_600_000, '60:00'],
    [0, '00:00'],
  ] as const)('formatClock(%d) is %s', (ms, text) => expect(formatClock(ms)).toBe(text));

  it.each([
    [{ polish_timeout_ms: 2000, fallback_model: { provider: 'openai', model: 'm' } }, 3500],
    [{ polish_timeout_ms: 2000, fallback_model: null }, 2000],
    [{}, 3000],
    [{ polish_timeout_ms: 9000, fallback_model: {}, fallback_after_ms: 500 }, 9000],
  ] as const)('polishWaitMs(%j) is %d', (mode, wait) => expect(polishWaitMs(mode)).toBe(wait));

  it.each([
    [{ original_used: true, original_reason: 'rate_limited' }, 'The polishing model hit its rate limit, so your original was used.'],
    [{ original_used: true, original_reason: 'something_new' }, 'The polishing model could not answer, so your original was used.'],
    [{ original_used: false }, null],
    [{ original_sentences: 1 }, "Polished, except 1 sentence Quillo's check refused; it stays as you said it."],
    [{ original_sentences: 3 }, "Polished, except 3 sentences Quillo's check refused; they stay as you said them."],
  ] as const)('polishNotice(%j)', (diagnostics, notice) => expect(polishNotice(diagnostics)).toBe(notice));
});
