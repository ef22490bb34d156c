// The download name of a saved recording.
import type { NativeRecording } from './status';

function extension(mime: string): string {
  if (mime.includes('wav')) return 'wav';
  if (mime.includes('mp4')) return 'm4a';
  if (mime.includes('ogg')) return 'ogg';
  return 'webm';
}

export function recordingFileName(record: Pick<NativeRecording, 'created_at_ms' | 'mime_type'>): string {
  const stamp = new Date(record.created_at_ms).toISOString().replace(/[:.]/g, '-');
  return `pellwick-dictate-${stamp}.${extension(record.mime_type)}`;
}
