// Makes sure the local API's recording store holds a saved recording's audio before it is
// reprocessed: compares the store's record with the page's copy, then sends what the store has not
// confirmed through the resumable upload routes, or the whole file in one multipart request where
// the server has none. Every body goes as bytes: the desktop web view fails on a FormData holding
// a file posted to the application's own scheme, so the multipart body is built here.
import { ApiRequestError, apiRequest, envelopeInit, isRecord } from './api';
import { blobSha256 } from './blob-sha256';

export const UPLOAD_CHUNK_BYTES = 1_048_576;

export const SERVER_MISMATCH = 'Saved server audio does not match this session. Keep your browser copy.';
export const LENGTH_CHANGED = 'Browser audio length changed. Restore saved recordings before retrying.';
export const INVALID_CHECKPOINT = 'Server upload checkpoint is invalid. Keep the saved audio.';
export const CHUNK_NOT_CONFIRMED = 'Server did not confirm the uploaded chunk. Retry saved audio.';
export const NOT_ACKNOWLEDGED = 'Server has not durably acknowledged this audio. Retry the saved recording.';

export interface UploadMetadata {
  id: string;
  created_at_ms: number;
  duration_ms: number;
  byte_length: number;
  mime_type: string;
  input_language: string;
  capture_state: string;
}

export interface Checkpoint {
  session_id: string;
  offset: number;
  expires_at_ms: number;
  saved: boolean;
  sha256: string;
}

export type UploadRequest = (address: string, init?: RequestInit) => Promise<unknown>;

export interface UploadOptions {
  request?: UploadRequest;
  boundary?: () => string;
}

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

// The seven fields in their order; anything else the caller's record holds stays behind.
export function uploadMetadata(m: UploadMetadata): UploadMetadata {
  return {
    id: m.id,
    created_at_ms: m.created_at_ms,
    duration_ms: m.duration_ms,
    byte_length: m.byte_length,
    mime_type: m.mime_type,
    input_language: m.input_language,
    capture_state: m.capture_state,
  };
}

export function readCheckpoint(value: unknown, sha256: string, size: number): Checkpoint {
  if (
    !isRecord(value) ||
    typeof value.session_id !== 'string' ||
    !UUID.test(value.session_id) ||
    typeof value.saved !== 'boolean' ||
    !Number.isSafeInteger(value.expires_at_ms) ||
    value.sha256 !== sha256 ||
    !Number.isSafeInteger(value.offset) ||
    (value.offset as number) < 0 ||
    (value.offset as number) > size ||
    (value.saved && value.offset !== size)
  ) {
    throw new Error(INVALID_CHECKPOINT);
  }
  return { session_id: value.session_id, offset: value.offset as number, expires_at_ms: value.expires_at_ms as number, saved: value.saved, sha256 };
}

interface StoreRecord {
  byteLength: unknown;
  mimeType: unknown;
  createdAtMs: unknown;
  audio: unknown;
}

function readStoreRecord(value: unknown): StoreRecord {
  const metadata = isRecord(value) && isRecord(value.metadata) ? value.metadata : {};
  const audio = isRecord(value) && isRecord(value.audio) ? value.audio.state : undefined;
  return { byteLength: metadata.byte_length, mimeType: metadata.mime_type, createdAtMs: metadata.created_at_ms, audio };
}

const isStatus = (error: unknown, ...statuses: number[]) => error instanceof ApiRequestError && statuses.includes(error.status);
const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

function bytesDone(confirmed: number, total: number): string {
  return `${confirmed.toLocaleString()} / ${total.toLocaleString()} bytes confirmed`;
}

// A multipart/form-data body as bytes: the metadata envelope, then the audio as a file.
export async function multipartBody(metadata: UploadMetadata, audio: Blob, boundary: string): Promise<{ body: Uint8Array; type: string }> {
  const text = new TextEncoder();
  const head =
    `--${boundary}\r\nContent-Disposition: form-data; name="metadata"\r\nContent-Type: application/json\r\n\r\n` +
    `${JSON.stringify({ api_version: '1', data: metadata })}\r\n` +
    `--${boundary}\r\nContent-Disposition: form-data; name="audio"; filename="recording"\r\nContent-Type: ${metadata.mime_type}\r\n\r\n`;
  const tail = `\r\n--${boundary}--\r\n`;
  const body = new Uint8Array(await new Blob([text.encode(head), audio, text.encode(tail)]).arrayBuffer());
  return { body, type: `multipart/form-data; boundary=${boundary}` };
}

export async function uploadSavedAudio(
  page: UploadMetadata,
  source: () => Promise<Blob>,
  progress: (text: string) => void,
  options: UploadOptions = {},
): Promise<void> {
  const request = options.request ?? apiRequest;
  const id = encodeURIComponent(page.id);
  const metadata = uploadMetadata(page);

  const readRecord = async (): Promise<StoreRecord | null> => {
    try {
      return readStoreRecord(await request(`/api/v1/recordings/${id}`));
    } catch (error) {
      if (isStatus(error, 404)) return null;
      throw error;
    }
  };

  const record = await readRecord();
  if (
    record !== null &&
    (record.byteLength !== metadata.byte_length ||
      record.mimeType !== metadata.mime_type ||
      record.createdAtMs !== metadata.created_at_ms ||
      record.audio === 'deleted')
  ) {
    throw new Error(SERVER_MISMATCH);
  }

  const audio = await source();
  const size = audio.size;
  if (size !== metadata.byte_length) throw new Error(LENGTH_CHANGED);

  progress('Checking saved audio…');
  const sha256 = await blobSha256(audio);

  const address = `/api/v1/recordings/${id}/upload`;
  const open = async (): Promise<Checkpoint | null> => {
    try {
      return readCheckpoint(await request(address, envelopeInit('POST', { metadata, sha256 })), sha256, size);
    } catch (error) {
      if (isStatus(error, 404, 405)) return null;
      throw error;
    }
  };

  let checkpoint = await open();
  if (checkpoint === null) {
    if (record?.audio === 'saved') return;
    progress('Retrying full upload from saved audio · this server does not support byte resume');
    const { body, type } = await multipartBody(metadata, audio, (options.boundary ?? (() => `quillo-${crypto.randomUUID()}`))());
    try {
      await request('/api/v1/recordings', { method: 'POST', headers: { 'Content-Type': type }, body: body as BodyInit });
    } catch (error) {
      const now = await readRecord().catch(() => null);
      if (now?.audio !== 'saved') throw error;
    }
    return;
  }

  const verb = checkpoint.offset > 0 ? 'Resuming' : 'Uploading';
  while (!checkpoint.saved && checkpoint.offset < size) {
    const at: Checkpoint = checkpoint;
    progress(`${verb} saved audio · ${bytesDone(at.offset, size)}`);
    const end = Math.min(size, at.offset + UPLOAD_CHUNK_BYTES);
    try {
      const chunk = new Uint8Array(await audio.slice(at.offset, end).arrayBuffer());
      const answer = readCheckpoint(
        await request(address, {
          method: 'PATCH',
          headers: { 'Content-Type': 'application/octet-stream', 'Upload-Session': at.session_id, 'Upload-Offset': String(at.offset) },
          body: chunk as BodyInit,
        }),
        sha256,
        size,
      );
      if (answer.offset !== end) throw new Error(CHUNK_NOT_CONFIRMED);
      checkpoint = answer;
    } catch (error) {
      const failure = error instanceof Error && error.message === INVALID_CHECKPOINT ? new Error(CHUNK_NOT_CONFIRMED) : error;
      const reopened = await open().catch(() => null);
      if (reopened === null || (reopened.session_id === at.session_id && reopened.offset === at.offset && !reopened.saved)) throw failure;
      checkpoint = reopened;
    }
  }

  if (!checkpoint.saved) {
    progress('Verifying uploaded audio…');
    try {
      checkpoint = readCheckpoint(
        await request(`${address}/finish`, { method: 'POST', headers: { 'Upload-Session': checkpoint.session_id } }),
        sha256,
        size,
      );
    } catch (error) {
      const reopened = await open().catch(() => null);
      if (reopened?.saved !== true) throw new Error(message(error));
      checkpoint = reopened;
    }
  }
  if (!checkpoint.saved) throw new Error(NOT_ACKNOWLEDGED);
  progress('Audio saved on server. Submitting transcription…');
}
