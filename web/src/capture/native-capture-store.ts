// The page's door to the native recordings: the native capture service writes them, so the page
// only reads, exports and deletes.
import { apiFetch } from '../bridge/api';
import { nativeLink, type NativeLink } from '../core/link';
import { SAVED_AUDIO_UNAVAILABLE } from '../bridge/records';
import type { NativeRecording } from './status';

export { SAVED_AUDIO_UNAVAILABLE };

export class NativeCaptureStore {
  constructor(
    private readonly link: NativeLink = nativeLink,
    private readonly fetchAudio: (address: string) => Promise<Response> = (address) => apiFetch(address, { cache: 'no-store' }),
  ) {}

  create(): Promise<never> {
    return Promise.reject(new Error('Native capture owns creation.'));
  }

  append(): Promise<never> {
    return Promise.reject(new Error('Native capture owns audio writes.'));
  }

  finish(): Promise<never> {
    return Promise.reject(new Error('Native capture owns finalization.'));
  }

  // Null when the shell has no such recording.
  get(id: string): Promise<NativeRecording | null> {
    return this.link.invoke('capture_get', { id });
  }

  list(): Promise<NativeRecording[]> {
    return this.link.invoke('capture_list', {});
  }

  async export(id: string): Promise<Blob> {
    const response = await this.fetchAudio(`/native/audio/${encodeURIComponent(id)}`);
    if (!response.ok) throw new Error(SAVED_AUDIO_UNAVAILABLE);
    return response.blob();
  }

  async delete(id: string): Promise<void> {
    await this.link.invoke('capture_delete', { id });
  }
}
