// A simulated native recorder behind a FakeShell: the capture commands of the shell answer from a
// small in-memory recording table, and the test makes the microphone deliver audio.
import type { FakeShell } from '../core/shell-fake';
import type { CaptureStatus, NativeRecording } from './status';

export class FakeRecorder {
  readonly recordings = new Map<string, NativeRecording>();
  readonly imported: string[] = [];
  status: CaptureStatus = {
    active: false,
    id: null,
    elapsed: 0,
    saved_bytes: 0,
    error: null,
    rms: 0,
    peak: 0,
    level_sequence: 0,
    drain_confirmed: false,
    listening: false,
  };
  // When set, the next capture_start waits for this promise before it answers.
  startGate: Promise<void> | null = null;
  // When set, the next capture_stop waits for this promise before it stops.
  stopGate: Promise<void> | null = null;
  startRefusal: string | null = null;
  deleteRefusal: string | null = null;
  private created = 0;

  constructor(
    private readonly shell: FakeShell,
    private readonly now: () => number,
  ) {
    shell.handlers.set('capture_start', async (args) => {
      const gate = this.startGate;
      this.startGate = null;
      if (gate !== null) await gate;
      if (this.startRefusal !== null) throw this.startRefusal;
      if (this.status.active) throw 'Recorder unavailable.';
      const id = String(args.id);
      this.status = { ...this.status, active: true, id, elapsed: 0, saved_bytes: 0, error: null, rms: 0, peak: 0, level_sequence: 0, drain_confirmed: false, listening: false };
      this.recordings.set(id, {
        id,
        created_at_ms: this.now() + this.created++,
        input_language: String(args.language),
        duration_ms: 0,
        byte_length: 0,
        mime_type: 'audio/wav',
        capture_state: 'capturing',
        chunk_count: 0,
        sample_rate: 16000,
        channels: 1,
      });
      return this.status;
    });
    shell.handlers.set('capture_status', () => this.status);
    shell.handlers.set('capture_stop', async () => {
      const gate = this.stopGate;
      this.stopGate = null;
      if (gate !== null) await gate;
      if (this.status.active && this.status.id !== null) {
        const record = this.recordings.get(this.status.id);
        if (record) this.recordings.set(record.id, { ...record, capture_state: 'complete', byte_length: this.status.saved_bytes, duration_ms: this.status.elapsed });
      }
      this.status = { ...this.status, active: false, listening: false, drain_confirmed: true };
      return this.status;
    });
    shell.handlers.set('capture_get', (args) => this.recordings.get(String(args.id)) ?? null);
    shell.handlers.set('capture_list', () => [...this.recordings.values()].sort((a, b) => b.created_at_ms - a.created_at_ms));
    shell.handlers.set('capture_delete', (args) => {
      if (this.deleteRefusal !== null) throw this.deleteRefusal;
      this.recordings.delete(String(args.id));
      return null;
    });
    shell.handlers.set('capture_import', (args) => {
      const record = this.recordings.get(String(args.id));
      if (record === undefined || record.capture_state === 'capturing') throw 'Saved audio unavailable.';
      this.imported.push(record.id);
      return null;
    });
  }

  // The microphone delivers `bytes` more audio with a fresh level; the shell's status loop sends it.
  speak(bytes: number, rms = 0.1, peak = 0.3): void {
    this.status = {
      ...this.status,
      listening: true,
      saved_bytes: this.status.saved_bytes + bytes,
      elapsed: this.status.elapsed + 100,
      rms,
      peak,
      level_sequence: this.status.level_sequence + 1,
    };
    this.shell.emit('quillo-capture-status', this.status);
  }

  // A saved recording as a previous run of the application left it.
  addSaved(id: string, bytes: number, createdAtMs = this.now()): void {
    this.recordings.set(id, {
      id,
      created_at_ms: createdAtMs,
      input_language: 'en',
      duration_ms: 1000,
      byte_length: bytes,
      mime_type: 'audio/wav',
      capture_state: 'complete',
      chunk_count: 1,
      sample_rate: 16000,
      channels: 1,
    });
  }
}
