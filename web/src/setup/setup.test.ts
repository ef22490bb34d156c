import { describe, expect, it, vi } from 'vitest';
import { platformWords } from '../platform/words';
import { downloadable } from './catalogue-source';
import { NOTHING_TO_CHECK, SetupClient, SetupError, STILL_SWITCHING, UNREACHABLE, setupErrorSentence } from './client';
import { cloudEntry, HEBREW_MODELS, INSTALLED, model, runtime, view } from './fixtures';
import { AutoKeyCheck, describeKey } from './keys';
import { formatBytes, licenceLabel, localDateTime, localTime } from './labels';
import { fallbackSentence, runtimeMessage, workerMessage, workerSentence, weightsMessage } from './messages';
import { downloadBudget, INSTALLED_REASON, recommendModel, weightsSentence } from './recommend';
import { INVALID_SETUP, parseSetupView, viewBusy } from './view';

const GIB = 2 ** 30;

describe('formatBytes', () => {
  it.each([
    [1_624_555_275, '1.62 GB'],
    [1e9, '1.00 GB'],
    [999_999_999, '1000.0 MB'],
    [59_707_625, '59.7 MB'],
    [1e6, '1.0 MB'],
    [999_499, '999 KB'],
    [1_500, '2 KB'],
    [0, '0 KB'],
  ])('%d bytes is %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe('downloadable', () => {
  it.each([
    ['https://models.pellwick.invalid/pellwick-models/whisper/resolve/0/ggml-base.bin', false],
    ['https://MODELS.Pellwick.INVALID/ggml-base.bin', false],
    ['https://user@models.pellwick.invalid:8443/ggml-base.bin', false],
    ['https://invalid/ggml-base.bin', false],
    ['https://invalid.example/ggml-base.bin', true],
    ['https://models.example/ggml-base.bin', true],
    ['http://127.0.0.1:41000/whisper-tiny-q5-1.bin', true],
  ])('%s: %s', (url, can) => {
    expect(downloadable(url)).toBe(can);
  });
});

describe('licenceLabel', () => {
  it.each([
    ['mit', 'MIT License'],
    ['Apache-2.0', 'Apache License 2.0'],
    ['CC-BY-4.0', 'CC BY 4.0'],
    ['bsd-3-clause', 'bsd-3-clause'],
  ])('%s is %s', (value, label) => {
    expect(licenceLabel(value)).toBe(label);
  });
});

describe('describeKey', () => {
  const stored = `Key stored in ${platformWords.keyStore}.`;
  const env = 'Key read from the server environment.';
  const at = 1_700_000_000_000;
  // In the order the rules are tried: each row would also satisfy every later condition it lists.
  it.each([
    ['absent beats a check', cloudEntry('openai', { credential: 'absent', verified: true }), true, ['No key', 'bad', 'No key stored.', false]],
    [
      'unreadable beats a check',
      cloudEntry('openai', { credential: 'unreadable', check: { outcome: 'accepted', checked_at_ms: at } }),
      true,
      ['Error', 'bad', 'A stored key exists but this backend cannot read it. Set it again.', false],
    ],
    [
      'checking beats verified',
      cloudEntry('gemini', { credential: 'environment', verified: true }),
      true,
      ['Checking…', 'off', `${env} Asking Gemini whether it accepts the key…`, true],
    ],
    [
      'verified beats a rejection',
      cloudEntry('openai', { credential: 'protected_store', verified: true, check: { outcome: 'rejected', checked_at_ms: at } }),
      false,
      ['Verified', 'ok', `${stored} Working: a transcript has already succeeded with it.`, false],
    ],
    [
      'accepted',
      cloudEntry('openai', { credential: 'protected_store', check: { outcome: 'accepted', checked_at_ms: at } }),
      false,
      ['Connected', 'ok', `${stored} OpenAI accepted it at ${localTime(at)}. No transcript has run yet.`, false],
    ],
    [
      'rejected',
      cloudEntry('grok', { credential: 'protected_store', check: { outcome: 'rejected', checked_at_ms: at } }),
      false,
      ['Error', 'bad', `${stored} Grok rejected it. Replace the key.`, false],
    ],
    [
      'unreachable',
      cloudEntry('openrouter', { credential: 'environment', check: { outcome: 'unreachable', checked_at_ms: at } }),
      false,
      ['Unreachable', 'warn', `${env} OpenRouter could not be reached, so the key is still unproven.`, false],
    ],
    ['never checked', cloudEntry('openai', { credential: 'protected_store' }), false, ['Not checked', 'off', `${stored} Not checked yet.`, false]],
  ] as const)('%s', (_name, entry, checking, [label, tone, text, isChecking]) => {
    expect(describeKey(entry, checking)).toEqual({ label, tone, text, checking: isChecking });
  });
});

describe('request errors', () => {
  it.each([
    ['the call override wins over the shared code sentence', 409, 'idempotency_conflict', { idempotency_conflict: STILL_SWITCHING }, STILL_SWITCHING],
    ['the key check override', 400, 'provider_unavailable', { provider_unavailable: NOTHING_TO_CHECK }, NOTHING_TO_CHECK],
    [
      'unsupported capability, even with status 503',
      503,
      'unsupported_capability',
      {},
      'This model does not support the selected speech language. Choose a compatible model or language.',
    ],
    [
      'idempotency conflict without an override',
      409,
      'idempotency_conflict',
      { provider_unavailable: NOTHING_TO_CHECK },
      'Wait for inference, downloads or verification to finish. Cancel a download before deleting its files.',
    ],
    ['invalid request', 400, 'invalid_request', {}, 'The setup request was rejected. Refresh and try again.'],
    ['503 with an unknown code', 503, 'storage_failed', {}, 'Pellwick Ziduvid’s backend is unavailable. Saved audio and text remain on this device.'],
    ['503 without a body', 503, null, {}, 'Pellwick Ziduvid’s backend is unavailable. Saved audio and text remain on this device.'],
    ['any other status', 500, null, {}, UNREACHABLE],
    ['an override for another call does not apply', 404, 'provider_unavailable', {}, UNREACHABLE],
  ] as const)('%s', (_name, status, code, overrides, sentence) => {
    expect(setupErrorSentence(status, code, overrides)).toBe(sentence);
  });

  function answering(status: number, body: string) {
    const fetch = vi.fn(async (_address: string, _init?: RequestInit) => new Response(body, { status }));
    return { fetch, client: new SetupClient(fetch) };
  }
  const error = (code: string) => JSON.stringify({ api_version: '1', error: { code, message: 'x', retryable: false, retry_after_ms: null } });
  const rejection = (p: Promise<unknown>) => p.then(() => 'resolved', (e: unknown) => (e instanceof SetupError ? e.message : 'other'));

  it('reads the code from the error body and applies each call its own override', async () => {
    expect(await rejection(answering(409, error('idempotency_conflict')).client.saveSettings(view().settings))).toBe(STILL_SWITCHING);
    expect(await rejection(answering(409, error('idempotency_conflict')).client.modelAction('whisper-base', 'delete'))).toMatch(/^Wait for inference/);
    expect(await rejection(answering(400, error('provider_unavailable')).client.checkCloud('openai'))).toBe(NOTHING_TO_CHECK);
    expect(await rejection(answering(503, 'not json').client.load())).toMatch(/backend is unavailable/);
  });

  it.each([
    ['no envelope', '{"data":{}}'],
    ['another version', JSON.stringify({ api_version: '2', data: {} })],
    ['no data', '{"api_version":"1"}'],
    ['a view without cloud entries', JSON.stringify({ api_version: '1', data: { ...view(), cloud: null } })],
    ['not JSON', '<html>'],
  ])('a success with %s is an invalid setup document', async (_name, body) => {
    expect(await rejection(answering(200, body).client.load())).toBe(INVALID_SETUP);
  });

  it('answers the saved settings unchecked, and a failed connection as unreachable', async () => {
    const saved = { ui_language: 'en', transcription: { selection: { provider: 'local', model: 'x' } } };
    const { fetch, client } = answering(200, JSON.stringify({ api_version: '1', data: saved }));
    expect(await client.saveSettings(view().settings)).toEqual(saved);
    const [address, init] = fetch.mock.calls[0]!;
    expect(address).toBe('/api/v1/settings');
    expect(init?.method).toBe('PUT');
    expect(JSON.parse(String(init?.body))).toEqual({ api_version: '1', data: view().settings });
    const offline = new SetupClient(() => Promise.reject(new TypeError('Failed to fetch')));
    expect(await rejection(offline.load())).toBe(UNREACHABLE);
  });

  it.each(['../setup', 'Whisper', '', 'a'.repeat(65), 'a/b'])('refuses the model id %j without a request', async (id) => {
    const { fetch, client } = answering(200, '{}');
    expect(await rejection(client.modelAction(id, 'download'))).toBe('Unknown model.');
    expect(fetch).not.toHaveBeenCalled();
  });

  it('posts model and runtime actions without a body to their routes', async () => {
    const { fetch, client } = answering(200, JSON.stringify({ api_version: '1', data: view() }));
    await client.modelAction('ivrit-turbo', 'download');
    await client.runtimeAction('retry');
    await client.saveExecution('cpu');
    expect(fetch.mock.calls.map(([a, i]) => [a, i?.method, i?.body])).toEqual([
      ['/api/v1/setup/models/ivrit-turbo/download', 'POST', undefined],
      ['/api/v1/setup/runtime/retry', 'POST', undefined],
      ['/api/v1/setup/execution', 'PUT', JSON.stringify({ api_version: '1', data: 'cpu' })],
    ]);
  });
});

describe('setup view', () => {
  it.each([
    ['models missing', { ...view(), models: undefined }],
    ['worker state missing', { ...view(), runtime: { worker: {} } }],
    ['transcription settings missing', { ...view(), settings: { ui_language: 'en' } }],
  ])('refuses a document with %s', (_name, data) => {
    expect(parseSetupView(JSON.parse(JSON.stringify(data)))).toBeNull();
  });

  it('reads a full document back as it was written', () => {
    const full = view({ models: [model('ivrit-turbo', 5, ['he'], { weights: { state: 'downloading', downloaded_bytes: 2, total_bytes: 5 } })] });
    expect(parseSetupView(JSON.parse(JSON.stringify(full)))).toEqual(full);
  });

  it.each([
    ['idle', view(), false],
    ['a download', view({ models: [model('a', 5, ['en'], { weights: { state: 'downloading', downloaded_bytes: 1, total_bytes: 5 } })] }), true],
    ['a verification', view({ models: [model('a', 5, ['en'], { weights: { state: 'verifying', bytes: 5 } })] }), true],
    ['a worker starting', view({ runtime: runtime({ worker: { state: 'starting', model: 'a' } }) }), true],
    ['a worker stopping', view({ runtime: runtime({ worker: { state: 'stopping', model: 'a' } }) }), true],
    ['a failed worker', view({ runtime: runtime({ worker: { state: 'failed', model: 'a', error: 'worker_exited', restarts: 3 } }) }), false],
  ])('%s: busy %s', (_name, v, busy) => {
    expect(viewBusy(v)).toBe(busy);
  });
});

describe('code messages', () => {
  it.each([
    [runtimeMessage, 'ffmpeg_missing', 'The bundled audio converter (ffmpeg) is missing. Reinstall Pellwick Ziduvid.'],
    [runtimeMessage, 'quantum_flux', 'Runtime problem: quantum_flux.'],
    [runtimeMessage, 'toString', 'Runtime problem: toString.'],
    [workerMessage, 'worker_start_timeout', 'The model did not finish loading in time.'],
    [workerMessage, 'cosmic_ray', 'Worker failure: cosmic_ray.'],
    [weightsMessage, 'checksum_mismatch', 'The file did not match the published SHA-256 checksum and was removed. Download or import it again.'],
    [weightsMessage, 'unknown_model', 'Unknown model.'],
    [weightsMessage, 'disk_on_fire', 'Weights problem: disk_on_fire.'],
    [weightsMessage, 'constructor', 'Weights problem: constructor.'],
  ])('%o %s', (fn, code, sentence) => {
    expect(fn(code)).toBe(sentence);
  });

  it.each([
    [runtime(), 'No local model is loaded.'],
    [runtime({ external_server: true }), 'An explicitly configured external whisper.cpp server is in use; Pellwick Ziduvid does not manage it.'],
    [runtime({ worker: { state: 'missing_weights', model: 'ivrit-turbo' } }), 'Weights for ivrit-turbo are not installed. Download or import them below.'],
    [runtime({ worker: { state: 'ready', model: 'm', device: 'cpu0', backend: 'cpu', restarts: 0 } }), 'm is loaded on cpu0 (cpu).'],
    [runtime({ worker: { state: 'ready', model: 'm', device: 'd', backend: 'vulkan', restarts: 1 } }), 'm is loaded on d (vulkan). Recovered after 1 restart.'],
    [runtime({ worker: { state: 'ready', model: 'm', device: 'd', backend: 'vulkan', restarts: 2 } }), 'm is loaded on d (vulkan). Recovered after 2 restarts.'],
  ])('worker sentence %#', (r, sentence) => {
    expect(workerSentence(r)).toBe(sentence);
  });

  it('names why Automatic fell back to CPU', () => {
    expect(fallbackSentence('vulkan_runtime_missing')).toBe('Automatic selected CPU for the same model: Vulkan runtime is missing.');
    expect(fallbackSentence('gpu_unavailable')).toBe(`Automatic selected CPU for the same model: ${workerMessage('gpu_unavailable')}`);
  });
});

describe('recommendModel', () => {
  const withWeights = (id: string, extra: Partial<(typeof HEBREW_MODELS)[number]>) =>
    HEBREW_MODELS.map((m) => (m.id === id ? { ...m, ...extra } : m));

  it('prefers the installed, selected model over a larger installed one', () => {
    const models = withWeights('whisper-small-q5-1', { weights: INSTALLED, selected: true }).map((m) =>
      m.id === 'ivrit-large-v3' ? { ...m, weights: INSTALLED } : m,
    );
    const r = recommendModel(models, runtime({ execution: { requested: 'automatic', cpu_available: true, gpu_available: true, fallback_reason: null } }), 'he');
    expect(r?.best.id).toBe('whisper-small-q5-1');
    expect(r?.reason).toBe(INSTALLED_REASON);
  });

  it('without a selected one, takes the largest installed candidate', () => {
    const models = withWeights('whisper-base-q5-1', { weights: INSTALLED }).map((m) => (m.id === 'ivrit-turbo' ? { ...m, weights: INSTALLED } : m));
    expect(recommendModel(models, runtime(), 'he')?.best.id).toBe('ivrit-turbo');
  });

  it.each([
    ['a GPU', { execution: { requested: 'automatic', cpu_available: true, gpu_available: true, fallback_reason: null } }, 2 ** 31, 'GPU (Vulkan) runtime installed'],
    [
      'a GPU and known memory',
      { execution: { requested: 'automatic', cpu_available: true, gpu_available: true, fallback_reason: null }, hardware: { architecture: 'x86_64', cpu_threads: 8, available_ram_bytes: 3.25 * GIB } },
      2 ** 31,
      'GPU (Vulkan) runtime installed · 3.3 GiB RAM free right now',
    ],
    ['4 GiB free', { hardware: { architecture: 'x86_64', cpu_threads: 8, available_ram_bytes: 4 * GIB } }, 0.4 * 4 * GIB, 'CPU runtime · 4.0 GiB RAM free right now'],
    ['100 MB free', { hardware: { architecture: 'x86_64', cpu_threads: 8, available_ram_bytes: 1e8 } }, 1e8, 'CPU runtime · 0.1 GiB RAM free right now'],
    ['unknown memory', { hardware: { architecture: 'x86_64', cpu_threads: 8, available_ram_bytes: null } }, 6e8, 'Memory not reported, so a modest download is offered first'],
    ['no hardware', {}, 6e8, 'Memory not reported, so a modest download is offered first'],
  ] as const)('budget with %s', (_name, extra, budget, reason) => {
    expect(downloadBudget(runtime(extra))).toEqual({ budget, reason });
  });

  it.each([
    ['a GPU takes the Hebrew fine-tune', 'he', { execution: { requested: 'automatic', cpu_available: true, gpu_available: true, fallback_reason: null } }, 'ivrit-turbo', 'whisper-large-v3-turbo-q5-0', null],
    ['3.7 GiB free is too little for it', 'he', { hardware: { architecture: 'a', cpu_threads: 4, available_ram_bytes: 3.7 * GIB } }, 'whisper-large-v3-turbo-q5-0', 'whisper-small-q5-1', 'ivrit-turbo'],
    ['100 MB free', 'he', { hardware: { architecture: 'a', cpu_threads: 4, available_ram_bytes: 1e8 } }, 'whisper-base-q5-1', 'whisper-tiny-q5-1', 'ivrit-turbo'],
    ['unknown memory', 'mixed', {}, 'whisper-large-v3-turbo-q5-0', 'whisper-small-q5-1', null],
  ] as const)('%s', (_name, language, extra, best, lighter, stronger) => {
    const r = recommendModel(HEBREW_MODELS, runtime(extra), language);
    expect([r?.best.id, r?.lighter?.id ?? null, r?.stronger?.id ?? null]).toEqual([best, lighter, stronger]);
  });

  it('falls back to the smallest candidate when no preferred model fits', () => {
    const models = HEBREW_MODELS.filter((m) => m.id.startsWith('ivrit') || m.id === 'whisper-tiny-q5-1');
    const r = recommendModel(models, runtime({ hardware: { architecture: 'a', cpu_threads: 4, available_ram_bytes: 1e8 } }), 'he');
    expect([r?.best.id, r?.lighter, r?.stronger?.id]).toEqual(['whisper-tiny-q5-1', null, 'ivrit-turbo']);
  });

  it('has no recommendation without a candidate', () => {
    expect(recommendModel(HEBREW_MODELS.filter((m) => m.id.startsWith('ivrit')), runtime(), 'en')).toBeNull();
    const broken = HEBREW_MODELS.map((m) => ({ ...m, compatibility_issue: 'Needs a newer runtime.' }));
    expect(recommendModel(broken, runtime(), 'he')).toBeNull();
  });
});

describe('weightsSentence', () => {
  const at = 1_700_000_000_000;
  it.each([
    [{ state: 'not_installed', resumable_bytes: 0 }, 'Not installed'],
    [{ state: 'not_installed', resumable_bytes: 250_000_000 }, 'Not installed · 250.0 MB of a previous download kept'],
    [{ state: 'downloading', downloaded_bytes: 120_000_000, total_bytes: 574_041_195 }, 'Downloading 120.0 MB of 574.0 MB'],
    [{ state: 'verifying', bytes: 1_624_555_275 }, 'Verifying SHA-256 of 1.62 GB…'],
    [{ state: 'installed', origin: 'import', verified_at_ms: at }, `Installed and verified (import) on ${localDateTime(at)}`],
    [{ state: 'failed', error: 'checksum_mismatch' }, 'Not installed · last attempt failed'],
  ] as const)('%o', (weights, sentence) => {
    expect(weightsSentence(model('m', 1, ['en'], { weights }))).toBe(sentence);
  });
});

describe('AutoKeyCheck', () => {
  function deferred() {
    const settle: { resolve: () => void; reject: () => void }[] = [];
    const check = vi.fn(
      (_provider: string) =>
        new Promise<void>((resolve, reject) => {
          settle.push({ resolve, reject: () => reject(new Error('no')) });
        }),
    );
    return { check, settle };
  }

  it('checks each stored, unchecked, unverified key once per lifetime, even when the check fails', async () => {
    const { check, settle } = deferred();
    const seen: (readonly string[])[] = [];
    const auto = new AutoKeyCheck(check, (c) => seen.push(c));
    const entries = [
      cloudEntry('openai', { credential: 'environment' }),
      cloudEntry('gemini', { credential: 'protected_store' }),
      cloudEntry('grok', { credential: 'absent' }),
      cloudEntry('openrouter', { credential: 'unreadable' }),
      cloudEntry('x', { credential: 'protected_store', verified: true }),
      cloudEntry('y', { credential: 'protected_store', check: { outcome: 'rejected', checked_at_ms: 1 } }),
    ];
    auto.update(entries);
    expect(check.mock.calls.map(([p]) => p)).toEqual(['openai', 'gemini']);
    expect(auto.checking).toEqual(['openai', 'gemini']);
    settle[0]!.reject();
    settle[1]!.resolve();
    await vi.waitFor(() => expect(auto.checking).toEqual([]));
    auto.update(entries);
    expect(check).toHaveBeenCalledTimes(2);
    expect(seen.at(-1)).toEqual([]);
  });

  it('checks on demand without the once-only rule, never twice at once', async () => {
    const { check, settle } = deferred();
    const auto = new AutoKeyCheck(check);
    void auto.runCheck('openai');
    void auto.runCheck('openai');
    expect(check).toHaveBeenCalledTimes(1);
    settle[0]!.resolve();
    await vi.waitFor(() => expect(auto.checking).toEqual([]));
    void auto.runCheck('openai');
    expect(check).toHaveBeenCalledTimes(2);
  });
});
