// What the screens show of the capture and the saved recordings: the capture's state, the elapsed
// time, the saved rows newest first with one of them loaded for playback. Starting and stopping go
// through the owner's recorder as session commands. Runs on the page's event loop.
import type { SessionAck } from './message';
import { systemClock, type Clock, type TimerHandle } from '../core/clock';
import { recordingFileName } from '../capture/file-name';
import type { CaptureClient, CaptureSnapshot, CaptureSnapshotState } from '../capture/native-capture-client';
import type { NativeRecording } from '../capture/status';

export interface RecordingRow {
  id: string;
  url: string;
  filename: string;
  bytes: number;
  duration: number;
  language: string;
  createdAt: number;
  metadata: NativeRecording;
  downloaded: boolean;
}

export interface RecorderViewState {
  state: CaptureSnapshotState;
  recordings: RecordingRow[];
  selectedId: string | null;
  error: string | null;
  // The recording the error is about, when it is about one (its audio could not be read): the
  // error is news only beside that recording, and goes when it does.
  errorId: string | null;
  elapsed: number;
  supported: boolean;
  loading: boolean;
}

export interface Recorder {
  capture: CaptureClient;
  start(): Promise<SessionAck>;
  stop(): Promise<SessionAck>;
}

export interface RecorderViewDeps {
  clock?: Clock;
  createUrl?: (audio: Blob) => string;
  revokeUrl?: (url: string) => void;
  // Asks the user to confirm leaving the page while on.
  guardLeaving?: (on: boolean) => void;
}

export const SELECT_FAILED =
  'Could not read saved audio. It may be empty, unavailable or removed by the browser. Try restoring the recording list.';
export const LIST_FAILED =
  'Could not open browser recording storage. Allow site storage or free space, then restore or retry. Existing saved audio has not been deleted.';
export const DELETE_FAILED = 'Could not delete this recording. Stop capture first, then retry deleting.';
export const NOT_READY = 'Recorder is not ready.';

const URL_RELEASE_MS = 1000;
const ELAPSED_EVERY_MS = 250;
// The newest recording is loaded for playback on its own only up to this size: a longer one is read
// whole into the page's memory only when the user picks it (a 1 GiB recording would otherwise be
// read at every start).
export const AUTO_SELECT_MAX_BYTES = 256 * 1024 * 1024;

function confirmLeaving(event: BeforeUnloadEvent): void {
  event.preventDefault();
}

// The page's own prompt before it is left while audio is being recorded.
function guardPage(on: boolean): void {
  if (typeof window === 'undefined') return;
  if (on) window.addEventListener('beforeunload', confirmLeaving);
  else window.removeEventListener('beforeunload', confirmLeaving);
}

function row(record: NativeRecording, previous?: RecordingRow): RecordingRow {
  return {
    id: record.id,
    url: previous?.url ?? '',
    filename: recordingFileName(record),
    bytes: record.byte_length,
    duration: record.duration_ms,
    language: record.input_language,
    createdAt: record.created_at_ms,
    metadata: record,
    downloaded: previous?.downloaded ?? false,
  };
}

export class RecorderView {
  private capture: CaptureSnapshot | null;
  private rows: RecordingRow[] = [];
  private selectedId: string | null = null;
  private ownError: string | null = null;
  private unreadable: string | null = null;
  private elapsed = 0;
  private loading = false;
  private listing = false;
  private readonly heldRefreshes = new Map<string, NativeRecording | null>();
  private selection = 0;
  private url: { id: string; url: string } | null = null;
  private timer: TimerHandle | null = null;
  private readonly listeners = new Set<() => void>();
  private readonly unfollow: (() => void) | null;
  private readonly clock: Clock;
  private readonly createUrl: (audio: Blob) => string;
  private readonly revokeUrl: (url: string) => void;

  constructor(
    readonly language: string,
    private readonly recorder: Recorder | null,
    private readonly deps: RecorderViewDeps = {},
  ) {
    this.clock = deps.clock ?? systemClock;
    this.createUrl = deps.createUrl ?? ((audio) => URL.createObjectURL(audio));
    this.revokeUrl = deps.revokeUrl ?? ((url) => URL.revokeObjectURL(url));
    this.capture = recorder?.capture.snapshot() ?? null;
    const capture = recorder?.capture;
    if (capture === undefined) this.unfollow = null;
    else {
      const stopCapture = capture.subscribe((snapshot) => this.onCapture(snapshot));
      const stopDeleted = capture.subscribeDeleted((id) => this.onDeleted(id));
      this.unfollow = () => {
        stopCapture();
        stopDeleted();
      };
    }
  }

  view(): RecorderViewState {
    const capture = this.capture;
    let state: CaptureSnapshotState = capture?.state ?? 'idle';
    if (state === 'recording' && capture?.listening === false) state = 'requesting';
    const error = capture?.error ?? this.ownError;
    return {
      state,
      recordings: this.rows.map((r) => ({ ...r })),
      selectedId: this.selectedId,
      error: error ?? (this.unreadable !== null ? SELECT_FAILED : null),
      errorId: error === null ? this.unreadable : null,
      elapsed: this.elapsed,
      supported: this.recorder?.capture.supported ?? false,
      loading: this.loading,
    };
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  start(): Promise<SessionAck> | null {
    return this.recorder?.start() ?? null;
  }

  stop(): Promise<SessionAck> | null {
    return this.recorder?.stop() ?? null;
  }

  // The desktop records natively: there is no page-side media stream to show.
  stream(): null {
    return null;
  }

  restore(): Promise<void> {
    return this.list();
  }

  async list(): Promise<void> {
    if (this.recorder === null) return;
    this.loading = true;
    this.listing = true;
    this.changed();
    try {
      const records = await this.recorder.capture.list();
      const previous = new Map(this.rows.map((r) => [r.id, r]));
      this.rows = records.map((r) => row(r, previous.get(r.id)));
      this.ownError = null;
      if (this.unreadable !== null && !this.rows.some((r) => r.id === this.unreadable)) this.unreadable = null;
    } catch {
      this.ownError = LIST_FAILED;
    } finally {
      this.listing = false;
      this.loading = false;
    }
    for (const [id, record] of this.heldRefreshes) this.applyRefresh(id, record);
    this.heldRefreshes.clear();
    this.afterRefresh();
  }

  async select(id: string): Promise<void> {
    const selection = ++this.selection;
    let audio: Blob;
    try {
      audio = await this.exportRecording(id);
      if (audio.size === 0) throw new Error('empty');
    } catch {
      if (selection === this.selection) {
        this.unreadable = id;
        this.changed();
      }
      return;
    }
    if (selection !== this.selection) return;
    this.unreadable = null;
    this.releaseUrl();
    const url = this.createUrl(audio);
    this.url = { id, url };
    this.selectedId = id;
    this.rows = this.rows.map((r) => ({ ...r, url: r.id === id ? url : '' }));
    this.changed();
  }

  exportRecording(id: string): Promise<Blob> {
    if (this.recorder === null) return Promise.reject(new Error(NOT_READY));
    return this.recorder.capture.exportRecording(id);
  }

  async deleteRecording(id: string): Promise<void> {
    if (this.recorder === null) return;
    try {
      await this.recorder.capture.deleteRecording(id);
    } catch {
      this.ownError = DELETE_FAILED;
      this.changed();
      return;
    }
    if (this.url?.id === id) {
      this.releaseUrl();
      this.selectedId = null;
    }
    await this.restore();
  }

  markDownloaded(id: string): void {
    this.rows = this.rows.map((r) => (r.id === id ? { ...r, downloaded: true } : r));
    this.changed();
  }

  dispose(): void {
    this.unfollow?.();
    this.stopTicking();
    this.releaseUrl();
    this.listeners.clear();
  }

  private onCapture(snapshot: CaptureSnapshot): void {
    const was = this.capture?.state;
    this.capture = { ...snapshot };
    // A change of capture overtakes any selection still loading.
    this.selection++;
    if (snapshot.state === 'recording') {
      this.startTicking();
    } else {
      this.stopTicking();
    }
    if (snapshot.state === 'idle' && was !== 'idle') {
      this.elapsed = snapshot.elapsed;
      if (snapshot.recordingId !== null) void this.refresh(snapshot.recordingId);
    }
    this.changed();
  }

  // A recording deleted through the capture (a discard whose undo time ended, or a deletion from
  // the screens) leaves the list at once, with its loaded audio and any error about it.
  private onDeleted(id: string): void {
    if (this.unreadable === id) this.unreadable = null;
    if (this.url?.id === id) {
      this.releaseUrl();
      this.selectedId = null;
    }
    if (this.listing) this.heldRefreshes.set(id, null);
    const before = this.rows.length;
    this.rows = this.rows.filter((r) => r.id !== id);
    if (this.rows.length !== before || this.selectedId === null) this.afterRefresh();
    else this.changed();
  }

  private startTicking(): void {
    if (this.timer !== null) return;
    (this.deps.guardLeaving ?? guardPage)(true);
    const tick = () => {
      this.elapsed = this.recorder?.capture.elapsed() ?? this.elapsed;
      this.changed();
      this.timer = this.clock.setTimeout(tick, ELAPSED_EVERY_MS);
    };
    this.timer = this.clock.setTimeout(tick, ELAPSED_EVERY_MS);
  }

  private stopTicking(): void {
    if (this.timer === null) return;
    this.clock.clearTimeout(this.timer);
    this.timer = null;
    (this.deps.guardLeaving ?? guardPage)(false);
  }

  private async refresh(id: string): Promise<void> {
    if (this.recorder === null) return;
    let record: NativeRecording | null;
    try {
      record = await this.recorder.capture.store.get(id);
    } catch {
      return;
    }
    if (this.listing) {
      this.heldRefreshes.set(id, record);
      return;
    }
    this.applyRefresh(id, record);
    this.afterRefresh();
  }

  private applyRefresh(id: string, record: NativeRecording | null): void {
    const previous = this.rows.find((r) => r.id === id);
    const others = this.rows.filter((r) => r.id !== id);
    this.rows = record === null ? others : [...others, row(record, previous)];
  }

  private afterRefresh(): void {
    this.rows.sort((a, b) => b.createdAt - a.createdAt);
    this.changed();
    const newest = this.rows.find((r) => r.bytes > 0);
    if (newest !== undefined && newest.id !== this.selectedId && newest.bytes <= AUTO_SELECT_MAX_BYTES)
      void this.select(newest.id);
  }

  // The player may still be loading the old address until the screens have drawn the new one;
  // revoking it at once makes that load fail, so it is revoked once they have moved on.
  private releaseUrl(): void {
    if (this.url !== null) {
      const { url } = this.url;
      this.clock.setTimeout(() => this.revokeUrl(url), URL_RELEASE_MS);
    }
    this.url = null;
  }

  private changed(): void {
    for (const listener of [...this.listeners]) {
      try {
        listener();
      } catch {
        // A screen's failure does not stop the view.
      }
    }
  }
}
