import { describe, expect, it } from 'vitest';
import type { ModelChoice } from '../modes/catalog';
import { cloudEntry } from '../setup/fixtures';
import { cloudRows, cloudStatus, downloadPercent, modelFacts, pinnedSource, processorDetail, readLocalView, rowAction, statusLine, type LocalTextModel } from './model';

const MODEL = {
  id: 'qwen3-4b-instruct-2507-q4',
  display_name: 'Qwen3 4B Instruct',
  bytes: 2_497_280_000,
  license: 'apache-2.0',
  notes: 'Fast rewriting for short dictations. Runs well on most laptops.',
  sha256: '0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef',
  source_url: 'https://models.example/qwen/resolve/abc123/qwen3.gguf',
};
const VIEW = { supported: true, models: [{ ...MODEL, weights: { state: 'absent', downloaded_bytes: 0, total_bytes: null, resumable_bytes: 0, error: null } }], cpu_available: true, gpu_available: false, requested: 'gpu', last_execution: null };

const withWeights = (weights: Partial<LocalTextModel['weights']>): LocalTextModel => {
  const m = readLocalView(VIEW).models[0] as LocalTextModel;
  return { ...m, weights: { ...m.weights, ...weights } };
};

describe('local text model rows', () => {
  it('reads the view and states the facts', () => {
    const view = readLocalView(VIEW);
    expect(view.requested).toBe('gpu');
    expect(modelFacts(view.models[0] as LocalTextModel)).toBe('2.50 GB · Apache License 2.0 · Fast rewriting for short dictations.');
    expect(() => readLocalView({ supported: true })).toThrow('The server returned an invalid text model view.');
  });

  it.each([
    [{ state: 'installed' }, null, 'Downloaded and verified', null],
    [{ state: 'downloading', downloaded_bytes: 1_000_000_000, total_bytes: 2_497_280_000 }, { kind: 'cancel' }, 'Downloading 1.00 GB of 2.50 GB', 40],
    [{ state: 'downloading', downloaded_bytes: 3_000_000_000, total_bytes: 2_497_280_000 }, { kind: 'cancel' }, 'Downloading 3.00 GB of 2.50 GB', 100],
    [{ state: 'downloading', downloaded_bytes: 5_000_000 }, { kind: 'cancel' }, 'Downloading 5.0 MB of 2.50 GB', null],
    [{ state: 'verifying' }, { kind: 'verifying' }, 'Verifying…', null],
    [{ state: 'failed', error: 'checksum mismatch' }, { kind: 'download', label: 'Download 2.50 GB' }, 'Model setup failed: checksum mismatch', null],
    [{ state: 'absent', resumable_bytes: 812_000_000 }, { kind: 'download', label: 'Resume download (812.0 MB kept)' }, 'Not installed · 812.0 MB of a previous download kept', null],
    [{ state: 'absent' }, { kind: 'download', label: 'Download 2.50 GB' }, 'Not installed', null],
  ])('weights %j', (weights, action, status, percent) => {
    const m = withWeights(weights);
    expect(rowAction(m)).toEqual(action);
    expect(statusLine(m)).toBe(status);
    expect(downloadPercent(m)).toBe(percent);
  });

  it('offers no download from the placeholder host of a build without the real catalogue', () => {
    const m = { ...withWeights({ state: 'absent' }), source_url: 'https://models.pellwick.invalid/qwen/resolve/0/qwen3.gguf' };
    expect(rowAction(m)).toBeNull();
    expect(statusLine(m)).toBe('Not installed');
  });

  it('shows the pinned page of the weights, not the download', () => {
    expect(pinnedSource(MODEL.source_url)).toBe('https://models.example/qwen/blob/abc123/qwen3.gguf');
  });

  it.each([
    [null, 'Packaged runtimes: CPU present · GPU missing.'],
    [{ backend: 'cpu', fallback: false }, 'Packaged runtimes: CPU present · GPU missing. Last completed text request: CPU.'],
    [{ backend: 'vulkan', fallback: false }, 'Packaged runtimes: CPU present · GPU missing. Last completed text request: GPU (Vulkan).'],
    [{ backend: 'cpu', fallback: true }, 'Packaged runtimes: CPU present · GPU missing. Last completed text request: CPU after GPU fallback.'],
  ])('processor line after %j', (last, end) => {
    const line = processorDetail(readLocalView({ ...VIEW, last_execution: last }));
    expect(line.startsWith('A separate runtime from the one speech recognition uses; this choice does not affect transcription. ')).toBe(true);
    expect(line.endsWith(end)).toBe(true);
  });
});

describe('cloud text providers', () => {
  const choice = (provider: string, model: string, configured: boolean, extra: Partial<ModelChoice> = {}): ModelChoice => ({
    selection: { provider, model },
    configured,
    execution_location: 'cloud',
    custom: null,
    ...extra,
  });
  const CHOICES = [
    choice('local', 'qwen3', true, { execution_location: 'local' }),
    choice('gemini', 'gemini-flash', false),
    choice('openai', 'gpt-small', true),
    choice('gemini', 'gemini-pro', false),
    choice('openrouter', 'mistral/medium', false, { custom: { fast: 'x', balanced: 'y' } }),
    choice('openrouter', 'meta/llama', false),
  ];

  it('lists each cloud provider once in the order of its first choice, with its built-in models', () => {
    const rows = cloudRows(CHOICES, [cloudEntry('openai', { credential: 'absent' }), cloudEntry('gemini', { credential: 'protected_store' })]);
    expect(rows.map((r) => [r.provider, r.stored, r.models])).toEqual([
      ['gemini', true, ['gemini-flash', 'gemini-pro']],
      ['openai', false, ['gpt-small']],
      ['openrouter', false, ['meta/llama']],
    ]);
    // Without a key state the choice's configured flag decides.
    expect(cloudRows(CHOICES, []).map((r) => r.stored)).toEqual([false, true, false]);
  });

  it('says what a row needs', () => {
    const [gemini, openai, openrouter] = cloudRows(CHOICES, [cloudEntry('gemini', { credential: 'environment' })]);
    expect(cloudStatus(gemini!, 'Verified.')).toBe('Verified. Ready to assign to a mode. Transcript text and any context you enable are sent to this provider.');
    expect(cloudStatus(openrouter!, '')).toBe('No key stored. OpenRouter is used for text processing only.');
    expect(cloudStatus({ ...openai!, stored: false }, '')).toBe('No key stored. One OpenAI key serves both transcription and text processing.');
  });
});
