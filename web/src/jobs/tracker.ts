// The JobTracker keeps one transcription attempt per recording: the request it submitted (or is
// about to) and the latest state of its job. The attempt is stored before every step, so a request
// that was saved but never sent is sent again after a reload under the same idempotency key and
// the API makes one job. Per recording one operation runs at a time; polls never overlap.
// Runs on the page's event loop.
import { withoutCleanup, type TranscriptionOptions } from '../capture/options';
import type { NativeRecording } from '../capture/status';
import { systemClock, type Clock, type TimerHandle } from '../core/clock';
import { nativeLink, type NativeLink } from '../core/link';
import { isActive, rawText, readJobOrThrow, type Attempt, type Job } from './job';

export const BACKEND_UNAVAILABLE = 'backend_or_storage_unavailable';

export type JobReport = (recordingId: string, job: Job | null, error?: typeof BACKEND_UNAVAILABLE) => void;
export type AudioSource = () => Promise<Blob>;

export interface JobTrackerDeps {
  load(): Promise<Attempt[]>;
  save(attempt: Attempt): Promise<void>;
  forget(id: string): Promise<void>;
  upload(recording: NativeRecording, audio: AudioSource): Promise<void>;
  submit(request: Attempt['request']): Promise<unknown>;
  get(jobId: string): Promise<unknown>;
  cancelRetries(jobId: string): Promise<unknown>;
  pollMs?: number;
  clock?: Clock;
  link?: NativeLink;
}

export class JobCheckError extends Error {
  constructor(readonly code: 'stale_job' | 'raw_changed') {
    super(code);
  }
}

// A job that came back for an attempt must be that attempt's job; a succeeded transcript never
// changes once the page has seen it.
export function checkJob(attempt: Attempt, job: Job): Job {
  const { request } = attempt;
  if (job.request.recording_id !== request.recording_id || job.request.idempotency_key !== request.idempotency_key) {
    throw new JobCheckError('stale_job');
  }
  if (attempt.job !== undefined && job.id !== attempt.job.id) throw new JobCheckError('stale_job');
  if (job.status.state === 'succeeded' && rawText(job) === null) throw new JobCheckError('stale_job');
  if (attempt.job?.status.state === 'succeeded') {
    if (job.status.state !== 'succeeded' || rawText(job) !== rawText(attempt.job)) throw new JobCheckError('raw_changed');
  }
  return job;
}

export class JobTracker {
  private readonly saved = new Map<string, Attempt>();
  private readonly sharedCopies = new WeakMap<Attempt, Attempt>();
  private readonly pendingWrites = new Map<string, Attempt>();
  private readonly locks = new Map<string, Promise<unknown>>();
  private readonly deferredNative = new Map<string, Job>();
  private readonly canceled = new Set<string>();
  private readonly refusedIds = new Map<string, typeof BACKEND_UNAVAILABLE>();
  private readonly listeners = new Set<() => void>();
  private timer: TimerHandle | null = null;
  private nativeListener: (() => void) | null = null;
  private polling = false;
  private disposed = false;
  private readonly clock: Clock;
  private readonly link: NativeLink;

  constructor(
    private readonly onChange: JobReport,
    private readonly deps: JobTrackerDeps,
  ) {
    this.clock = deps.clock ?? systemClock;
    this.link = deps.link ?? nativeLink;
  }

  async initialize(): Promise<void> {
    for (const attempt of await this.deps.load()) this.saved.set(attempt.id, structuredClone(attempt));
    try {
      const unlisten = await this.link.listen('quillo-job-status', (job) => this.onJobEvent(job));
      if (this.disposed) unlisten();
      else this.nativeListener = unlisten;
    } catch {
      // Polling alone still follows every job.
    }
    this.schedulePoll();
  }

  run(recording: NativeRecording, options: TranscriptionOptions | null, audio: AudioSource, key: string): Promise<void> {
    const running = this.locks.get(recording.id);
    if (running !== undefined) return running.then(
      () => undefined,
      () => undefined,
    );
    return this.lock(recording.id, () => this.execute(recording, options, audio, key));
  }

  cancel(recordingId: string): Promise<void> {
    this.canceled.add(recordingId);
    return this.lock(recordingId, async () => {
      const attempt = this.saved.get(recordingId);
      if (attempt?.job === undefined || !isActive(attempt.job) || attempt.job.recovery?.canceled === true) return;
      const job = checkJob(attempt, readJobOrThrow(await this.deps.cancelRetries(attempt.job.id)));
      await this.remember({ ...attempt, job });
      this.report(recordingId, job);
    });
  }

  updateJob(job: Job): Promise<void> {
    const id = job.request.recording_id;
    const attempt = this.saved.get(id);
    if (attempt?.job === undefined || attempt.job.id !== job.id) return Promise.resolve();
    return this.lock(id, async () => {
      const current = this.saved.get(id);
      if (current === undefined) return;
      const checked = checkJob(current, structuredClone(job));
      await this.remember({ ...current, job: checked });
      this.report(id, checked);
    });
  }

  forget(recordingId: string): Promise<void> {
    return this.lock(recordingId, async () => {
      await this.deps.forget(recordingId);
      this.saved.delete(recordingId);
      this.pendingWrites.delete(recordingId);
      this.deferredNative.delete(recordingId);
      this.canceled.delete(recordingId);
      this.refusedIds.delete(recordingId);
      this.notify();
    });
  }

  get(recordingId: string): Attempt | undefined {
    const attempt = this.saved.get(recordingId);
    return attempt === undefined ? undefined : structuredClone(attempt);
  }

  list(): Attempt[] {
    return [...this.saved.values()].map((a) => structuredClone(a));
  }

  // The recordings whose saved request made no job yet, with the request's idempotency key; read
  // without copying the attempts.
  unsubmitted(): { id: string; key: string }[] {
    const out: { id: string; key: string }[] = [];
    for (const a of this.saved.values()) if (a.job === undefined) out.push({ id: a.id, key: a.request.idempotency_key });
    return out;
  }

  // The saved attempts as copies shared between calls: an attempt is copied once and the copy
  // handed out again while the attempt is unchanged (a change replaces the stored attempt), so a
  // reader of thousands of attempts can tell the changed ones by identity. Callers must not
  // modify them; `list` gives copies of their own.
  listShared(): readonly Attempt[] {
    return [...this.saved.values()].map((a) => {
      let copy = this.sharedCopies.get(a);
      if (copy === undefined) {
        copy = structuredClone(a);
        this.sharedCopies.set(a, copy);
      }
      return copy;
    });
  }

  // The recordings whose last request made no job, none of theirs running, with the reason. Kept
  // here rather than in the owner's snapshot, which speaks only for the current session: an
  // earlier dictation's refusal would otherwise have nowhere to go. A new request clears it.
  refused(): ReadonlyMap<string, typeof BACKEND_UNAVAILABLE> {
    return new Map(this.refusedIds);
  }

  hasCompletedCommand(key: string): boolean {
    for (const attempt of this.saved.values()) {
      if (attempt.job !== undefined && attempt.request.idempotency_key === key) return true;
      if (attempt.history.some((job) => job.request.idempotency_key === key)) return true;
    }
    return false;
  }

  // Whether a job for the recording is being made or still runs.
  running(recordingId: string): boolean {
    return this.locks.has(recordingId) || isActive(this.saved.get(recordingId)?.job);
  }

  busy(): boolean {
    if (this.locks.size > 0 || this.pendingWrites.size > 0) return true;
    return [...this.saved.values()].some((a) => isActive(a.job));
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  dispose(): void {
    this.disposed = true;
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
    this.listeners.clear();
    this.nativeListener?.();
    this.nativeListener = null;
  }

  // Runs `work` as the recording's operation, after the one running now (whose failure is not ours).
  private lock<T>(id: string, work: () => Promise<T>): Promise<T> {
    const previous = this.locks.get(id);
    const run = (previous ?? Promise.resolve()).then(
      () => work(),
      () => work(),
    );
    const held: Promise<unknown> = run.then(
      () => this.release(id, held),
      () => this.release(id, held),
    );
    this.locks.set(id, held);
    return run;
  }

  private release(id: string, held: Promise<unknown>): void {
    if (this.locks.get(id) !== held) return;
    this.locks.delete(id);
    const job = this.deferredNative.get(id);
    if (job !== undefined) {
      this.deferredNative.delete(id);
      this.handleEvent(id, job);
    }
  }

  private notify(): void {
    for (const listener of [...this.listeners]) {
      try {
        listener();
      } catch {
        // A screen's failure does not stop the tracker.
      }
    }
  }

  private report(id: string, job: Job | null, error?: typeof BACKEND_UNAVAILABLE): void {
    if (error === undefined) this.onChange(id, job === null ? null : structuredClone(job));
    else this.onChange(id, null, error);
  }

  private async remember(attempt: Attempt): Promise<void> {
    const copy = structuredClone(attempt);
    this.pendingWrites.set(copy.id, copy);
    // The poll writes it again if this write fails, and follows the job it holds.
    if (this.timer === null && !this.polling) this.schedulePoll();
    await this.deps.save(structuredClone(copy));
    if (this.pendingWrites.get(copy.id) === copy) this.pendingWrites.delete(copy.id);
    this.saved.set(copy.id, copy);
    this.notify();
  }

  private async execute(recording: NativeRecording, options: TranscriptionOptions | null, audio: AudioSource, key: string): Promise<void> {
    const id = recording.id;
    if (this.disposed) return;
    if (this.refusedIds.delete(id)) this.notify();
    try {
      const pending = this.pendingWrites.get(id);
      if (pending !== undefined) await this.remember(pending);
      const attempt = this.saved.get(id);
      if (attempt?.job !== undefined && isActive(attempt.job)) {
        const job = checkJob(attempt, readJobOrThrow(await this.deps.get(attempt.job.id)));
        await this.remember({ ...attempt, job });
        this.report(id, job);
        return;
      }
      if (this.hasCompletedCommand(key)) {
        this.report(id, attempt?.job ?? null);
        return;
      }
      const waiting = attempt !== undefined && attempt.job === undefined ? attempt : null;
      if (options === null && waiting === null) {
        this.report(id, null);
        return;
      }
      if (attempt?.job !== undefined) this.canceled.delete(id);
      let next: Attempt;
      if (waiting !== null) {
        next = waiting;
      } else {
        const old = attempt?.job;
        next = {
          id,
          request: {
            recording_id: id,
            idempotency_key: key,
            options: withoutCleanup(options as TranscriptionOptions),
            ...(old !== undefined ? { retry_of_job_id: old.id } : {}),
          },
          history: [...(attempt?.history ?? []), ...(old !== undefined ? [old] : [])],
        };
      }
      await this.remember(next);
      await this.deps.upload(recording, audio);
      if (this.disposed || this.canceled.has(id)) return;
      const job = checkJob(next, readJobOrThrow(await this.deps.submit(next.request)));
      await this.remember({ ...next, job });
      this.report(id, job);
      if (!this.polling) this.schedulePoll();
    } catch {
      // A job whose store write is still pending was made all the same.
      if (!isActive((this.pendingWrites.get(id) ?? this.saved.get(id))?.job)) {
        this.refusedIds.set(id, BACKEND_UNAVAILABLE);
        this.notify();
      }
      this.report(id, null, BACKEND_UNAVAILABLE);
    }
  }

  private schedulePoll(): void {
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
    if (this.disposed) return;
    const active = [...this.saved.values()].some((a) => isActive(a.job));
    // With no write to repeat and no job running there is nothing to ask: an idle page does not
    // wake for it. Every change goes through remember, which starts the polls again.
    if (!active && this.pendingWrites.size === 0) return;
    this.timer = this.clock.setTimeout(() => void this.poll(), this.deps.pollMs ?? (active ? 150 : 1000));
  }

  private async poll(): Promise<void> {
    this.timer = null;
    if (this.polling || this.disposed) return;
    this.polling = true;
    try {
      const ids = [...new Set([...this.saved.keys(), ...this.pendingWrites.keys()])];
      for (const id of ids) {
        if (this.disposed) break;
        if (this.locks.has(id)) continue;
        if (!this.pendingWrites.has(id) && !isActive(this.saved.get(id)?.job)) continue;
        await this.lock(id, () => this.visit(id));
      }
    } finally {
      this.polling = false;
      this.schedulePoll();
    }
  }

  private async visit(id: string): Promise<void> {
    try {
      const pending = this.pendingWrites.get(id);
      if (pending !== undefined) {
        await this.remember(pending);
        this.report(id, pending.job ?? null);
        return;
      }
      const attempt = this.saved.get(id);
      if (attempt?.job === undefined || !isActive(attempt.job)) return;
      let job = readJobOrThrow(await this.deps.get(attempt.job.id));
      if (this.canceled.has(id) && isActive(job) && job.recovery?.canceled !== true) {
        job = readJobOrThrow(await this.deps.cancelRetries(job.id));
      }
      checkJob(attempt, job);
      await this.remember({ ...attempt, job });
      this.report(id, job);
    } catch {
      this.report(id, null, BACKEND_UNAVAILABLE);
    }
  }

  private onJobEvent(job: Job): void {
    if (this.disposed) return;
    const id = job.request.recording_id;
    if (this.locks.has(id)) {
      const held = this.deferredNative.get(id);
      if (held === undefined || job.updated_at_ms >= held.updated_at_ms) this.deferredNative.set(id, job);
      return;
    }
    this.handleEvent(id, job);
  }

  private handleEvent(id: string, job: Job): void {
    if (this.disposed) return;
    const attempt = this.saved.get(id);
    if (attempt?.job === undefined) return;
    if (job.updated_at_ms < attempt.job.updated_at_ms) return;
    if (JSON.stringify(job) === JSON.stringify(attempt.job)) return;
    this.lock(id, async () => {
      const current = this.saved.get(id);
      if (current === undefined) return;
      const checked = checkJob(current, job);
      const next = { ...current, job: checked };
      if (checked.status.state === 'succeeded') {
        // The delivery starts before the store write, which may take a while.
        this.saved.set(id, structuredClone(next));
        this.notify();
        this.report(id, checked);
        await this.remember(next);
      } else {
        await this.remember(next);
        this.report(id, checked);
      }
    }).catch(() => undefined);
  }
}
