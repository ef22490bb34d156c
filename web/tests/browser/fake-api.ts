// A scripted stand-in for the local API under /api/v1, answering as its routes do: version-one
// envelopes, error envelopes with the code's status, and the dictionary's ETag/If-Match rules.
// Tests replace or add routes; every request is recorded.
import { createHash } from 'node:crypto';
import type { IncomingMessage } from 'node:http';

export interface ApiRequest {
  method: string;
  path: string;
  headers: IncomingMessage['headers'];
  body: string;
}

export interface ApiAnswer {
  status: number;
  body: unknown;
  headers?: Record<string, string>;
}

export type ApiRoute = (request: ApiRequest) => ApiAnswer;

export const envelope = (data: unknown, status = 200, headers: Record<string, string> = {}): ApiAnswer => ({
  status,
  body: { api_version: '1', data },
  headers,
});

const STATUS: Record<string, number> = {
  invalid_request: 400,
  not_found: 404,
  idempotency_conflict: 409,
  precondition_failed: 412,
  payload_too_large: 413,
  unsupported_capability: 422,
  storage_failed: 503,
};

export const apiError = (code: string, message: string, status = STATUS[code] ?? 500): ApiAnswer => ({
  status,
  body: { api_version: '1', error: { code, message, retryable: false, retry_after_ms: null } },
});

const VOCABULARY_LIMIT = 262_144;

// The personal dictionary route: the stored document and its version.
function vocabularyRoute(): ApiRoute {
  let document: unknown = { hints: [], corrections: [], snippets: [] };
  const etag = () => `"v1-${createHash('sha256').update(JSON.stringify(document)).digest('hex')}"`;
  return (request) => {
    if (request.method === 'GET') return envelope(document, 200, { ETag: etag() });
    if (request.method !== 'PUT') return apiError('invalid_request', 'Method not allowed.', 405);
    if (Buffer.byteLength(request.body) > VOCABULARY_LIMIT) {
      return apiError('invalid_request', 'Expected a v1 vocabulary JSON envelope within the 256 KiB request limit.', 413);
    }
    const ifMatch = request.headers['if-match'];
    if (ifMatch !== undefined && ifMatch !== etag()) {
      return apiError('invalid_request', 'The dictionary changed since it was loaded; nothing was saved.', 412);
    }
    let parsed: { api_version?: unknown; data?: { hints?: { text?: string }[] } };
    try {
      parsed = JSON.parse(request.body) as typeof parsed;
    } catch {
      return apiError('invalid_request', 'Expected a v1 vocabulary JSON envelope within the 256 KiB request limit.');
    }
    if (parsed.api_version !== '1' || typeof parsed.data !== 'object') {
      return apiError('invalid_request', 'Expected a v1 vocabulary JSON envelope within the 256 KiB request limit.');
    }
    if ((parsed.data.hints ?? []).some((h) => (h.text ?? '').trim() === '')) {
      return apiError('unsupported_capability', 'Dictionary entries cannot be blank.', 422);
    }
    document = parsed.data;
    return envelope(document, 200, { ETag: etag() });
  };
}

// Routes of a freshly started service; each FakeApi gets its own state.
export function defaultApiRoutes(): Map<string, ApiRoute> {
  const vocabulary = vocabularyRoute();
  return new Map<string, ApiRoute>([
    ['GET /api/v1/health', () => ({ status: 200, body: { status: 'ok', service: 'quillo', version: '0.40.8' } })],
    [
      'GET /api/v1/providers',
      () => ({
        status: 200,
        body: {
          providers: [
            { id: 'openai', name: 'OpenAI', configured: false, available: true },
            { id: 'local', name: 'Local', configured: true, available: true, models: [] },
          ],
        },
      }),
    ],
    [
      'GET /api/v1/setup',
      () =>
        envelope({
          mode: 'desktop',
          first_run: false,
          settings: {
            ui_language: 'en',
            transcription: {
              selection: { provider: 'openai', model: 'gpt-transcribe' },
              input_language: 'en',
              output_language: { mode: 'preserve' },
              vocabulary: { hints: [], corrections: [], snippets: [] },
              cleanup: { mode: 'off' },
            },
          },
          runtime: { worker: { state: 'stopped' } },
          models: [],
          cloud: ['openai', 'gemini', 'grok', 'openrouter'].map((provider) => ({ provider, models: [], credential: 'absent', check: null, verified: false, selected: provider === 'openai' })),
        }),
    ],
    ['PUT /api/v1/settings', (request) => envelope((JSON.parse(request.body) as { data: unknown }).data)],
    ['GET /api/v1/vocabulary', vocabulary],
    ['PUT /api/v1/vocabulary', vocabulary],
    ['GET /api/v1/modes', () => envelope(DEFAULT_MODES)],
    ['GET /api/v1/modes/providers', () => envelope([])],
    ['GET /api/v1/modes/defaults', () => envelope(DEFAULT_MODES)],
    ['GET /api/v1/cleanup/providers', () => envelope([])],
    ['GET /api/v1/jobs/{id}/live-processing', () => envelope({ bound: false, attempt: null, selected_attempt: null, delivery: null })],
  ]);
}

// The mode catalogue of a fresh service: the built-in Regular mode alone.
export const DEFAULT_MODES = {
  revision: 1,
  active: 'regular',
  profiles: [{ id: 'regular', name: 'Regular', kind: 'regular', revision: 1, text_model: null }],
};

const JOB_PATH = /^\/api\/v1\/jobs\/([^/]+)(\/[a-z-]+)$/;

export class FakeApi {
  readonly requests: ApiRequest[] = [];
  readonly routes: Map<string, ApiRoute> = defaultApiRoutes();

  // Until the returned function is called, the setup read reports this interface language.
  interfaceLanguage(language: string): () => void {
    const setup = this.routes.get('GET /api/v1/setup')!;
    this.routes.set('GET /api/v1/setup', (r) => {
      const answer = setup(r);
      const body = answer.body as { data: { settings: Record<string, unknown> } };
      return { ...answer, body: { ...body, data: { ...body.data, settings: { ...body.data.settings, ui_language: language } } } };
    });
    return () => this.routes.set('GET /api/v1/setup', setup);
  }

  answer(request: ApiRequest): ApiAnswer {
    this.requests.push(request);
    const route = this.routes.get(`${request.method} ${request.path}`);
    if (route) return route(request);
    // A job's sub-route answers for every job unless a test scripted that job's own.
    const sub = JOB_PATH.exec(request.path);
    if (sub !== null) {
      const shared = this.routes.get(`${request.method} /api/v1/jobs/{id}${sub[2]}`);
      if (shared) return shared(request);
      // The dictionary-corrected text of a scripted job is its raw text.
      const job = this.routes.get(`GET /api/v1/jobs/${sub[1]}`);
      if (sub[2] === '/processed' && request.method === 'GET' && job) {
        const body = job(request).body as { data?: { status?: { result?: { transcript?: { raw_text?: string } } } } };
        const text = body.data?.status?.result?.transcript?.raw_text;
        if (typeof text === 'string') return envelope({ text });
      }
    }
    return apiError('not_found', 'Not found.', 404);
  }
}
