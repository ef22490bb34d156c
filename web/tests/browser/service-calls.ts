// Calls of the real service made from inside a page, as the page's own requests are: for the
// browser cases that set up recordings and jobs on the page adaptor before the screen reads them.
import type { Page } from 'playwright-core';
import { expect } from 'vitest';
import type { NativeRecording } from '../../src/capture/status';
import { wavFixture, type Harness } from './harness';

export type Envelope = { status: number; body: { data?: Record<string, unknown>; error?: unknown } };

// A route of the real service called from the page, as the page's own requests are.
export async function call(page: Page, method: string, address: string, data?: unknown): Promise<Envelope> {
  return page.evaluate(
    async ({ method, address, data }) => {
      const init: RequestInit = { method };
      if (data !== undefined) {
        init.headers = { 'Content-Type': 'application/json' };
        init.body = JSON.stringify({ api_version: '1', data });
      }
      const response = await fetch(address, init);
      return { status: response.status, body: await response.json() };
    },
    { method, address, data },
  );
}

// 1.5 s of a rising tone (16-bit mono at 16,000 Hz), as bytes in a plain array for the page.
export function wavBytes(): number[] {
  return [...wavFixture(44 + 48_000)];
}

// Uploads a recording to the service in one multipart request, as the saved-audio upload does.
export async function upload(page: Page, metadata: Record<string, unknown>, audio: number[]): Promise<Envelope> {
  return page.evaluate(
    async ({ metadata, audio }) => {
      const boundary = `quillo-${crypto.randomUUID()}`;
      const head =
        `--${boundary}\r\nContent-Disposition: form-data; name="metadata"\r\nContent-Type: application/json\r\n\r\n` +
        `${JSON.stringify({ api_version: '1', data: metadata })}\r\n` +
        `--${boundary}\r\nContent-Disposition: form-data; name="audio"; filename="recording"\r\nContent-Type: audio/wav\r\n\r\n`;
      const body = new Blob([head, new Uint8Array(audio), `\r\n--${boundary}--\r\n`]);
      const response = await fetch('/api/v1/recordings', { method: 'POST', headers: { 'Content-Type': `multipart/form-data; boundary=${boundary}` }, body });
      return { status: response.status, body: await response.json() };
    },
    { metadata, audio },
  );
}

export interface Transcribed {
  // The recording as the native shell lists it.
  native: NativeRecording;
  // The transcription request as sent, and the job once it succeeded.
  request: { recording_id: string; idempotency_key: string; options: Record<string, unknown> };
  job: Record<string, unknown>;
  jobId: string;
}

// A recording uploaded to the service and transcribed by the adaptor's OpenAI stand-in, chosen as
// the speech model first; resolves once the job has succeeded.
export async function transcribedRecording(page: Page): Promise<Transcribed> {
  const read = await call(page, 'GET', '/api/v1/settings');
  expect(read.status).toBe(200);
  const settings = read.body.data as { transcription: Record<string, unknown> };
  const transcription = { ...settings.transcription, selection: { provider: 'openai', model: 'gpt-4o-transcribe' } };
  const saved = await call(page, 'PUT', '/api/v1/settings', { ...settings, transcription });
  expect(saved.status, JSON.stringify(saved.body)).toBe(200);

  const id = crypto.randomUUID();
  const createdAt = Date.now() - 60_000;
  const audio = wavBytes();
  const native: NativeRecording = { id, created_at_ms: createdAt, input_language: 'en', duration_ms: 1500, byte_length: audio.length, mime_type: 'audio/wav', capture_state: 'complete', chunk_count: 1, sample_rate: 16_000, channels: 1 };
  const uploaded = await upload(page, { id, created_at_ms: createdAt, mime_type: 'audio/wav', byte_length: audio.length, duration_ms: 1500, input_language: 'en', capture_state: 'complete' }, audio);
  expect(uploaded.status, JSON.stringify(uploaded.body)).toBe(201);
  const request = { recording_id: id, idempotency_key: crypto.randomUUID(), options: transcription };
  const submitted = await call(page, 'POST', '/api/v1/transcriptions', request);
  expect(submitted.status, JSON.stringify(submitted.body)).toBeLessThan(300);
  const jobId = String(submitted.body.data?.id);
  let job: Record<string, unknown> = {};
  await expect
    .poll(
      async () => {
        job = (await call(page, 'GET', `/api/v1/jobs/${jobId}`)).body.data ?? {};
        return (job.status as { state?: string } | undefined)?.state;
      },
    )
    .toBe('succeeded');
  return { native, request, job, jobId };
}

// Stores the Super profile on the OpenRouter stand-in's model, with `changes` to it and to the
// catalogue around it.
export async function superOnStandIn(page: Page, changes: { profile?: Record<string, unknown>; catalogue?: Record<string, unknown> } = {}): Promise<void> {
  const modes = (await call(page, 'GET', '/api/v1/modes')).body.data as { profiles: Record<string, unknown>[] };
  const profiles = modes.profiles.map((p) => (p.id === 'super' ? { ...p, text_model: { provider: 'openrouter', model: STAND_IN_TEXT_MODEL }, ...changes.profile } : p));
  const stored = await call(page, 'PUT', '/api/v1/modes', { ...modes, ...changes.catalogue, profiles });
  expect(stored.status, JSON.stringify(stored.body)).toBe(200);
}

export const STAND_IN_TEXT_MODEL = 'anthropic/claude-haiku-4.5';

// What each generation the adaptor's text stand-in answered was sent: its service and its user
// message (the model's data, a JSON text). Asked of the adaptor directly, past the browser.
export async function textGenerations(harness: Harness): Promise<{ service: string; input: string }[]> {
  const response = await fetch(`http://127.0.0.1:${harness.port}/adaptor/text/generations`);
  expect(response.status).toBe(200);
  return (await response.json()) as { service: string; input: string }[];
}

// Steers the adaptor's text stand-in: "hold" every generation until "release", refuse a service's
// next one ("refuse/openai"), or answer it with a given model text ("answer/openrouter", `text`).
export async function steerText(harness: Harness, step: string, text?: string): Promise<void> {
  const response = await fetch(`http://127.0.0.1:${harness.port}/adaptor/text/${step}`, { method: 'POST', body: text ?? '' });
  expect(response.status, step).toBe(200);
}
