import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { ApiRequestError } from './api';
import {
  CHUNK_NOT_CONFIRMED,
  INVALID_CHECKPOINT,
  LENGTH_CHANGED,
  NOT_ACKNOWLEDGED,
  SERVER_MISMATCH,
  UPLOAD_CHUNK_BYTES,
  uploadSavedAudio,
  type UploadMetadata,
} from './upload';

const ID = '0b7c1f2e-5a4d-4c3b-9e8f-1a2b3c4d5e6f';
const SESSION = '11111111-2222-4333-8444-555555555555';
const MiB = UPLOAD_CHUNK_BYTES;

function audio(size: number): Uint8Array<ArrayBuffer> {
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i += 1) bytes[i] = (i * 31 + (i >> 8)) & 0xff;
  return bytes;
}

const meta = (size: number): UploadMetadata => ({
  id: ID,
  created_at_ms: 1_700_000_000_000,
  duration_ms: 4000,
  byte_length: size,
  mime_type: 'audio/wav',
  input_language: 'en',
  capture_state: 'complete',
});

// The recording store's upload routes as the local API answers them, with knobs for the faults.
class FakeStore {
  received = new Uint8Array(0);
  saved = false;
  record: Record<string, unknown> | null = null;
  resumable = true;
  patches: number[] = [];
  posts = 0;
  failPatch: (n: number) => 'drop' | 'short' | null = () => null;
  badSha = false;
  multipart: string | null = null;

  checkpoint(sha: string) {
    return { session_id: SESSION, offset: this.received.length, expires_at_ms: 1, saved: this.saved, sha256: this.badSha ? '0'.repeat(64) : sha };
  }

  sha = '';

  request = async (address: string, init: RequestInit = {}): Promise<unknown> => {
    const method = init.method ?? 'GET';
    const headers = new Headers(init.headers);
    if (method === 'GET') {
      if (this.record === null) throw new ApiRequestError('Recording not found.', 404);
      return this.record;
    }
    if (address === '/api/v1/recordings' && method === 'POST') {
      this.posts += 1;
      this.multipart = new TextDecoder('latin1').decode(init.body as Uint8Array);
      this.saved = true;
      return { saved: true };
    }
    if (!this.resumable) throw new ApiRequestError('Not found', 404);
    if (address.endsWith('/upload') && method === 'POST') {
      const body = JSON.parse(init.body as string) as { api_version: string; data: { sha256: string; metadata: UploadMetadata } };
      expect(body.api_version).toBe('1');
      expect(Object.keys(body.data.metadata)).toEqual(['id', 'created_at_ms', 'duration_ms', 'byte_length', 'mime_type', 'input_language', 'capture_state']);
      this.sha = body.data.sha256;
      return this.checkpoint(this.sha);
    }
    if (method === 'PATCH') {
      expect(headers.get('Content-Type')).toBe('application/octet-stream');
      expect(headers.get('Upload-Session')).toBe(SESSION);
      const offset = Number(headers.get('Upload-Offset'));
      expect(offset).toBe(this.received.length);
      const chunk = init.body as Uint8Array;
      expect(chunk).toBeInstanceOf(Uint8Array);
      const n = this.patches.push(chunk.length);
      const fault = this.failPatch(n);
      if (fault === 'drop') throw new ApiRequestError('Connection lost.', 502);
      const kept = fault === 'short' ? chunk.subarray(0, chunk.length - 1) : chunk;
      const next = new Uint8Array(this.received.length + kept.length);
      next.set(this.received);
      next.set(kept, this.received.length);
      this.received = next;
      return this.checkpoint(this.sha);
    }
    if (address.endsWith('/upload/finish')) {
      expect(headers.get('Upload-Session')).toBe(SESSION);
      this.saved = createHash('sha256').update(this.received).digest('hex') === this.sha;
      return this.checkpoint(this.sha);
    }
    throw new Error(`unexpected ${method} ${address}`);
  };
}

async function run(store: FakeStore, bytes: Uint8Array<ArrayBuffer>, metadata = meta(bytes.length)) {
  const progress: string[] = [];
  const result = uploadSavedAudio(metadata, async () => new Blob([bytes]), (t) => progress.push(t), {
    request: store.request,
    boundary: () => 'test-boundary',
  }).then(
    () => null,
    (e: unknown) => (e as Error).message,
  );
  return { error: await result, progress };
}

// Hashing and copying megabytes in the page's own code is slow on a shared machine.
describe('uploadSavedAudio', { timeout: 60_000 }, () => {
  it('sends a new recording in 1 MiB chunks and finishes it', async () => {
    const store = new FakeStore();
    const bytes = audio(3 * MiB);
    const { error, progress } = await run(store, bytes);
    expect(error).toBeNull();
    expect(store.patches).toEqual([MiB, MiB, MiB]);
    expect(Buffer.from(store.received).equals(Buffer.from(bytes))).toBe(true);
    expect(progress).toEqual([
      'Checking saved audio…',
      'Uploading saved audio · 0 / 3,145,728 bytes confirmed',
      'Uploading saved audio · 1,048,576 / 3,145,728 bytes confirmed',
      'Uploading saved audio · 2,097,152 / 3,145,728 bytes confirmed',
      'Verifying uploaded audio…',
      'Audio saved on server. Submitting transcription…',
    ]);
  });

  it('resumes from the confirmed offset after an interruption after two chunks', async () => {
    const store = new FakeStore();
    const bytes = audio(3 * MiB);
    store.failPatch = (n) => (n === 3 ? 'drop' : null);
    expect((await run(store, bytes)).error).toBe('Connection lost.');
    expect(store.received.length).toBe(2 * MiB);
    store.failPatch = () => null;
    const { error, progress } = await run(store, bytes);
    expect(error).toBeNull();
    expect(progress[1]).toBe('Resuming saved audio · 2,097,152 / 3,145,728 bytes confirmed');
    expect(createHash('sha256').update(store.received).digest('hex')).toBe(createHash('sha256').update(bytes).digest('hex'));
  });

  it('goes on from a reopened checkpoint that shows progress, and fails a chunk the store did not confirm', async () => {
    const store = new FakeStore();
    store.failPatch = (n) => (n === 1 ? 'short' : null);
    const { error } = await run(store, audio(MiB + 10));
    expect(error).toBeNull();
    expect(store.patches).toEqual([MiB, 11]);
  });

  it.each([
    ['a checkpoint with another digest', (s: FakeStore) => (s.badSha = true), INVALID_CHECKPOINT],
    ['a store record of another length', (s: FakeStore) => (s.record = { metadata: { ...meta(5), byte_length: 6 }, audio: { state: 'saved' } }), SERVER_MISMATCH],
    ['a store record whose audio was deleted', (s: FakeStore) => (s.record = { metadata: meta(5), audio: { state: 'deleted' } }), SERVER_MISMATCH],
  ])('fails before sending anything on %s', async (_name, arrange, sentence) => {
    const store = new FakeStore();
    arrange(store);
    expect((await run(store, audio(5))).error).toBe(sentence);
    expect(store.patches).toEqual([]);
    expect(store.posts).toBe(0);
  });

  it('fails when the page copy changed length', async () => {
    expect((await run(new FakeStore(), audio(5), meta(6))).error).toBe(LENGTH_CHANGED);
  });

  it('fails when the store never acknowledges the audio', async () => {
    const store = new FakeStore();
    store.failPatch = (n) => (n === 1 ? 'short' : null);
    store.request = ((inner) => async (address: string, init?: RequestInit) => {
      if (address.endsWith('/finish')) return { ...store.checkpoint(store.sha), saved: false };
      return inner(address, init);
    })(store.request);
    expect((await run(store, audio(10))).error).toBe(NOT_ACKNOWLEDGED);
  });

  it('keeps a chunk failure when reopening shows no progress', async () => {
    const store = new FakeStore();
    store.failPatch = () => 'drop';
    expect((await run(store, audio(10))).error).toBe('Connection lost.');
    expect(store.patches).toHaveLength(1);
  });

  it('fails a chunk the store answered without confirming it', async () => {
    const store = new FakeStore();
    store.request = ((inner) => async (address: string, init?: RequestInit) => {
      if (init?.method === 'PATCH') return store.checkpoint(store.sha);
      return inner(address, init);
    })(store.request);
    expect((await run(store, audio(10))).error).toBe(CHUNK_NOT_CONFIRMED);
  });

  it('sends nothing to a store without resumable upload that already holds the audio', async () => {
    const store = new FakeStore();
    store.resumable = false;
    store.record = { metadata: meta(5), audio: { state: 'saved' } };
    expect((await run(store, audio(5))).error).toBeNull();
    expect(store.posts).toBe(0);
  });

  it('posts one multipart body of bytes to a store without resumable upload', async () => {
    const store = new FakeStore();
    store.resumable = false;
    const { error, progress } = await run(store, new Uint8Array([0, 255, 13, 10]));
    expect(error).toBeNull();
    expect(progress).toContain('Retrying full upload from saved audio · this server does not support byte resume');
    expect(store.multipart).toBe(
      '--test-boundary\r\nContent-Disposition: form-data; name="metadata"\r\nContent-Type: application/json\r\n\r\n' +
        JSON.stringify({ api_version: '1', data: meta(4) }) +
        '\r\n--test-boundary\r\nContent-Disposition: form-data; name="audio"; filename="recording"\r\nContent-Type: audio/wav\r\n\r\n' +
        '\u0000\u00ff\r\n\r\n--test-boundary--\r\n',
    );
  });
});
