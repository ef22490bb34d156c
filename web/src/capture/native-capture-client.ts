// The page's side of the native capture: starts, follows and stops the shell's recorder over IPC
// and keeps a small capture snapshot for the session owner. Runs on the page's event loop; a stop
// waits for a start in flight, and a late status can never revive a stopped capture.
import type { Clock, TimerHandle } from '../core/clock';
import { systemClock } from '../core/clock';
import { failureText, nativeLink, type NativeLink } from '../core/link';
import { NativeCaptureStore } from './native-capture-store';
import { InvalidAnswer } from '../bridge/records';
import type { CaptureStatus, NativeRecording } from './status';

export type CaptureSnapshotState = 'idle' | 'requesting' | 'recording' | 'stopping';

export interface CaptureSnapshot {
  state: CaptureSnapshotState;
  error: string | null;
  elapsed: number;
  savedBytes: number;
  listening: boolean;
  recordingId: string | null;
}

export interface CaptureLevel {
  rms: number;
  peak: number;
}

export interface CaptureClient {
  readonly store: NativeCaptureStore;
  readonly supported: boolean;
  snapshot(): CaptureSnapshot;
  elapsed(): number;
  subscribe(listener: (snapshot: CaptureSnapshot) => void): () => void;
  subscribeLevel(listener: (level: CaptureLevel) => void): () => void;
  // Told the id of each recording this client deleted, once it is gone.
  subscribeDeleted(listener: (id: string) => void): () => void;
  start(language: string, id?: string): Promise<void>;
  stop(): Promise<void>;
  stopAndDrain(transcribe?: boolean): Promise<void>;
  list(): Promise<NativeRecording[]>;
  exportRecording(id: string): Promise<Blob>;
  deleteRecording(id: string): Promise<void>;
  dispose(): Promise<void>;
}

export const START_FAILED = 'Cannot start the native microphone. Check system permissions, input device and disk space.';
export const STOP_UNCONFIRMED =
  'Native capture could not confirm its final save. Relaunch Pellwick Ziduvid to recover retained audio.';
export const STOP_FIRST = 'Stop recording first.';
const POLL_MS = 100;

const IDLE: CaptureSnapshot = { state: 'idle', error: null, elapsed: 0, savedBytes: 0, listening: false, recordingId: null };

export class NativeCaptureClient implements CaptureClient {
  readonly supported = true;
  readonly store: NativeCaptureStore;
  private current: CaptureSnapshot = IDLE;
  private listeners = new Set<(snapshot: CaptureSnapshot) => void>();
  private levels = new Set<(level: CaptureLevel) => void>();
  private deletions = new Set<(id: string) => void>();
  private timer: TimerHandle | null = null;
  private starting: Promise<void> | null = null;
  private stopping: Promise<void> | null = null;
  private stopRequested = false;
  private opening = false;
  private disposed = false;
  private activeId: string | null = null;
  private levelSequence = -1;
  private unlistenStatus: (() => void) | null = null;
  private listeningStatus: Promise<void> | null = null;

  constructor(
    private readonly link: NativeLink = nativeLink,
    private readonly clock: Clock = systemClock,
    store?: NativeCaptureStore,
  ) {
    this.store = store ?? new NativeCaptureStore(link);
  }

  snapshot(): CaptureSnapshot {
    return { ...this.current };
  }

  elapsed(): number {
    return this.current.elapsed;
  }

  subscribe(listener: (snapshot: CaptureSnapshot) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  subscribeLevel(listener: (level: CaptureLevel) => void): () => void {
    this.levels.add(listener);
    return () => this.levels.delete(listener);
  }

  subscribeDeleted(listener: (id: string) => void): () => void {
    this.deletions.add(listener);
    return () => this.deletions.delete(listener);
  }

  start(language: string, id: string = crypto.randomUUID()): Promise<void> {
    if (this.current.state !== 'idle' || this.disposed) return Promise.resolve();
    const running = this.runStart(language, id).finally(() => {
      if (this.starting === running) this.starting = null;
    });
    this.starting = running;
    return running;
  }

  stop(): Promise<void> {
    return this.stopAndDrain(false);
  }

  stopAndDrain(transcribe = false): Promise<void> {
    if (this.stopping !== null) return this.stopping;
    this.stopRequested = true;
    this.clearTimer();
    const running = this.runStop(transcribe).finally(() => {
      if (this.stopping === running) this.stopping = null;
    });
    this.stopping = running;
    return running;
  }

  list(): Promise<NativeRecording[]> {
    return this.store.list();
  }

  exportRecording(id: string): Promise<Blob> {
    return this.store.export(id);
  }

  deleteRecording(id: string): Promise<void> {
    if (id === this.activeId && this.current.state !== 'idle') return Promise.reject(new Error(STOP_FIRST));
    return this.store.delete(id).then(() => {
      for (const listener of [...this.deletions]) {
        try {
          listener(id);
        } catch {
          // A screen's failure does not undo the deletion.
        }
      }
    });
  }

  dispose(): Promise<void> {
    if (this.disposed) return this.stopping ?? Promise.resolve();
    this.disposed = true;
    this.unlistenStatus?.();
    this.unlistenStatus = null;
    const stopped = this.stopAndDrain(false);
    this.listeners.clear();
    this.levels.clear();
    this.deletions.clear();
    return stopped;
  }

  private set(next: CaptureSnapshot): void {
    this.current = next;
    for (const listener of [...this.listeners]) {
      try {
        listener({ ...next });
      } catch {
        // A listener's failure is its own; the capture goes on.
      }
    }
  }

  private async runStart(language: string, id: string): Promise<void> {
    this.stopRequested = false;
    this.activeId = id;
    this.levelSequence = -1;
    this.opening = true;
    this.set({ state: 'requesting', error: null, elapsed: 0, savedBytes: 0, listening: false, recordingId: id });
    try {
      await this.ensureStatusEvents();
      let answer: CaptureStatus | InvalidAnswer;
      try {
        // An unreadable answer still opened a capture: it is reported only after a requested stop.
        answer = await this.link.invoke('capture_start', { id, language }).catch((error: unknown) => {
          if (error instanceof InvalidAnswer) return error;
          throw error;
        });
      } finally {
        this.opening = false;
      }
      if (this.stopRequested || this.disposed) {
        // The stop came while the shell was opening the microphone: end that capture at once.
        this.apply(await this.link.invoke('capture_stop', { transcribe: false }));
        return;
      }
      if (answer instanceof InvalidAnswer) throw answer;
      this.apply(answer);
      this.schedulePoll();
    } catch (error) {
      this.set({ ...this.current, state: 'idle', listening: false, error: failureText(error) || START_FAILED });
    }
  }

  private async runStop(transcribe: boolean): Promise<void> {
    if (this.starting !== null) await this.starting.catch(() => undefined);
    if (this.current.state === 'idle') return;
    this.set({ ...this.current, state: 'stopping' });
    try {
      this.apply(await this.link.invoke('capture_stop', { transcribe }));
    } catch {
      this.set({ ...this.current, state: 'idle', listening: false, error: STOP_UNCONFIRMED });
    }
  }

  private ensureStatusEvents(): Promise<void> {
    if (this.unlistenStatus !== null) return Promise.resolve();
    if (this.listeningStatus !== null) return this.listeningStatus;
    const listening = this.link
      .listen('quillo-capture-status', (status) => this.onStatusEvent(status))
      .then(
        (unlisten) => {
          if (this.disposed) unlisten();
          else this.unlistenStatus = unlisten;
        },
        // Without events the poll still follows the capture.
        () => undefined,
      )
      .finally(() => {
        this.listeningStatus = null;
      });
    this.listeningStatus = listening;
    return listening;
  }

  private onStatusEvent(status: CaptureStatus): void {
    if (this.disposed || this.stopRequested || this.opening || this.activeId === null) return;
    if (status.id !== this.activeId) return;
    this.apply(status);
  }

  private apply(status: CaptureStatus): void {
    this.set({
      state: status.active ? 'recording' : 'idle',
      error: status.error,
      elapsed: status.elapsed,
      savedBytes: status.saved_bytes,
      listening: status.active && status.listening,
      recordingId: status.id,
    });
    if (status.active && status.level_sequence > 0 && status.level_sequence > this.levelSequence) {
      this.levelSequence = status.level_sequence;
      for (const listener of [...this.levels]) {
        try {
          listener({ rms: status.rms, peak: status.peak });
        } catch {
          // As for snapshot listeners.
        }
      }
    }
  }

  private clearTimer(): void {
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
  }

  private polling(): boolean {
    return !this.disposed && !this.stopRequested && this.current.state === 'recording';
  }

  private schedulePoll(): void {
    this.clearTimer();
    if (!this.polling()) return;
    this.timer = this.clock.setTimeout(() => void this.poll(), POLL_MS);
  }

  private async poll(): Promise<void> {
    this.timer = null;
    if (!this.polling()) return;
    const id = this.activeId;
    let status: CaptureStatus;
    try {
      status = await this.link.invoke('capture_status');
    } catch {
      // A capture the page can no longer see is ended, its audio kept.
      if (this.activeId === id && !this.stopRequested && !this.disposed) void this.stopAndDrain(false);
      return;
    }
    if (this.activeId !== id || !this.polling()) return;
    if (status.id === id) this.apply(status);
    this.schedulePoll();
  }
}
