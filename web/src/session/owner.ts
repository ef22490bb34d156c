// The SessionOwner runs every dictation of the page: it takes the shell's session commands,
// reserves the session, drives the native capture, hands the saved audio to the job tracker,
// follows the job, has the text delivered, and publishes each change as a session snapshot.
// Every decision is the pure machine's (owner-machine.ts); this class is its effect runner: it
// keeps the machine's state, sends it each command, report and wait's result as an event with the
// clock's time, and performs what comes back (native commands through the capture client, the job
// tracker and the delivery, timers through the clock, snapshots and notices to the listeners).
// Everything runs on the page's event loop.
import { NativeCaptureClient, type CaptureClient } from '../capture/native-capture-client';
import type { TranscriptionOptions } from '../capture/options';
import { PreviewWorker } from '../capture/preview-worker';
import { defaultJobDeps } from '../jobs/defaults';
import { isActive, type Job } from '../jobs/job';
import { JobTracker, type JobTrackerDeps } from '../jobs/tracker';
import { systemClock, type Clock, type TimerHandle } from '../core/clock';
import { createDeliverJob, type DeliverFn, type DeliveryOutcome } from './deliver';
import { nativeLink, type NativeLink } from '../core/link';
import { stepSlot, type OwnerSlot, type SessionSettings, type SlotEvent } from './machine';
import {
  deliveryWanted,
  initialOwner,
  ownerSettled,
  present,
  stepOwner,
  waitingCount,
  type OwnerEffect,
  type OwnerEvent,
  type OwnerState,
  type Reply,
  type World,
} from './owner-machine';
import { parseSessionMessage, type SessionAck, type SessionCommand, type SessionLevel, type SessionSnapshot } from './message';
import { reserveStart } from './receipts';
import type { NativeRecording } from '../capture/status';

export type { SessionSettings } from './machine';

export interface PreviewLike {
  start(sessionId: string, options: TranscriptionOptions | null): void;
  stop(): void;
}

export interface OwnerDeps {
  settings: () => SessionSettings;
  capture?: CaptureClient;
  jobs?: JobTrackerDeps;
  reserve?: (sessionId: string) => Promise<boolean>;
  deliver?: DeliverFn;
  link?: NativeLink;
  clock?: Clock;
  preview?: (onText: (text: string) => void) => PreviewLike;
  // Where the window functions live; the page's window by default.
  window?: Record<string, unknown>;
}

export type OwnerMessage = SessionSnapshot | SessionLevel;

export const DELIVERY_FAILED_MESSAGE = 'Text is saved. Automatic delivery failed; use Copy on the transcript.';
const CAN_DELETE_HISTORY = 'quilloCanDeleteHistory';

interface Waiting<T> {
  resolve(value: T): void;
  reject(error: unknown): void;
}

export class SessionOwner {
  private static slot: OwnerSlot<SessionOwner, Promise<SessionOwner>> = { existing: null, creating: null };

  readonly epoch: string = crypto.randomUUID();
  readonly capture: CaptureClient;
  readonly jobs: JobTracker;
  private state: OwnerState;
  private nextReply: Reply = 1;
  private readonly acks = new Map<Reply, Waiting<SessionAck>>();
  private readonly drains = new Map<Reply, Waiting<void>>();
  private discardTimer: TimerHandle | null = null;
  private disposing: Promise<void> | null = null;
  private readonly listeners = new Set<(message: OwnerMessage) => void>();
  private readonly previewListeners = new Set<() => void>();
  private readonly deliveryListeners = new Set<() => void>();
  private readonly waitingListeners = new Set<() => void>();
  private readonly discardListeners = new Set<() => void>();
  private discardView: ReadonlyMap<string, boolean> = new Map();
  private readonly unfollow: (() => void)[] = [];
  private readonly settingsSource: () => SessionSettings;
  private readonly reserve: (sessionId: string) => Promise<boolean>;
  private readonly deliverFn: DeliverFn;
  private readonly clock: Clock;
  private readonly previewWorker: PreviewLike;
  private readonly target: Record<string, unknown>;

  // The page's one owner: the existing one unless disposed, else the creation in progress, else a
  // new one. A failed creation is not kept, so the next call tries again.
  static create(deps: OwnerDeps): Promise<SessionOwner> {
    const existing = SessionOwner.slot.existing;
    const [asked] = SessionOwner.moveSlot({ kind: 'request', existingOpen: existing !== null && !existing.state.disposed });
    if (asked?.kind === 'reuse') return Promise.resolve(asked.owner);
    if (asked?.kind === 'join') return asked.creating;
    const creating = SessionOwner.open(deps).then(
      (owner) => {
        SessionOwner.moveSlot({ kind: 'created', owner });
        return owner;
      },
      (error: unknown) => {
        SessionOwner.moveSlot({ kind: 'failed' });
        throw error;
      },
    );
    SessionOwner.moveSlot({ kind: 'creating', creating });
    return creating;
  }

  private static moveSlot(event: SlotEvent<SessionOwner, Promise<SessionOwner>>) {
    const step = stepSlot(SessionOwner.slot, event);
    SessionOwner.slot = step.state;
    return step.effects;
  }

  // A new owner, initialized; not the page's shared one (tests and create use it).
  static async open(deps: OwnerDeps): Promise<SessionOwner> {
    const owner = new SessionOwner(deps);
    await owner.initialize();
    return owner;
  }

  private constructor(deps: OwnerDeps) {
    const link = deps.link ?? nativeLink;
    this.clock = deps.clock ?? systemClock;
    this.settingsSource = deps.settings;
    this.capture = deps.capture ?? new NativeCaptureClient(link, this.clock);
    this.jobs = new JobTracker((id, job, error) => this.observeJob(id, job, error), deps.jobs ?? { ...defaultJobDeps(link), clock: this.clock });
    this.reserve = deps.reserve ?? reserveStart;
    this.deliverFn = deps.deliver ?? createDeliverJob({ link, clock: this.clock });
    this.previewWorker = (deps.preview ?? ((onText) => new PreviewWorker(onText, link)))((text) => this.feed({ kind: 'preview', text }));
    this.target = deps.window ?? (globalThis as unknown as Record<string, unknown>);
    this.state = initialOwner(this.epoch);
  }

  private async initialize(): Promise<void> {
    this.unfollow.push(this.capture.subscribe((capture) => this.feed({ kind: 'capture', capture })));
    this.unfollow.push(this.capture.subscribeLevel((level) => this.feed({ kind: 'level', rms: level.rms, peak: level.peak })));
    this.target[CAN_DELETE_HISTORY] = () => this.canDeleteHistory();
    try {
      await this.jobs.initialize();
      const recordings = [...(await this.capture.list())].sort((a, b) => b.created_at_ms - a.created_at_ms);
      const latest = recordings.find((r) => r.byte_length > 0);
      // The page opens on the newest saved recording, as it was.
      if (latest !== undefined) this.feed({ kind: 'restored', sessionId: latest.id, job: this.jobs.get(latest.id)?.job });
      this.feed({ kind: 'opened' });
      this.submitPromised(recordings);
    } catch (error) {
      this.jobs.dispose();
      void this.capture.dispose();
      this.unfollow.splice(0).forEach((f) => f());
      delete this.target[CAN_DELETE_HISTORY];
      throw error;
    }
  }

  // A submission an earlier page promised and never saw through: its attempt was stored, so the
  // audio was saved and meant for transcription, but no job came back (the import or the request
  // failed, or the page went first). It is sent again under the attempt's own idempotency key, so
  // a job the service did make is found again rather than made twice. Not awaited; its reports
  // reach the owner as any job's do, and are not pasted.
  private submitPromised(recordings: readonly NativeRecording[]): void {
    const unsubmitted = this.jobs.unsubmitted();
    if (unsubmitted.length === 0) return;
    const saved = new Map<string, NativeRecording>();
    for (const r of recordings) if (r.byte_length > 0 && !saved.has(r.id)) saved.set(r.id, r);
    for (const { id, key } of unsubmitted) {
      const recording = saved.get(id);
      if (recording === undefined) continue;
      void this.jobs.run(recording, null, () => this.capture.exportRecording(id), key).catch(() => undefined);
    }
  }

  // ---- readers ----

  snapshot(): SessionSnapshot {
    return present(this.state);
  }

  // The current session was canceled: its capture may still be stopping, but no text will come.
  canceled(): boolean {
    return this.state.canceled;
  }

  transcriptionReady(): boolean {
    return this.state.ready && !this.state.disposed && this.settingsSource().options !== null;
  }

  preview(): string {
    return this.state.preview;
  }

  delivery(): DeliveryOutcome | null {
    return this.state.delivery === null ? null : structuredClone(this.state.delivery);
  }

  waiting(): number {
    return waitingCount(this.state);
  }

  // The recordings being discarded, each true while an Undo (`keep`) can still save it: the screens
  // show them as discarded rather than as saved audio. The same object until the set changes.
  discarding(): ReadonlyMap<string, boolean> {
    return this.discardView;
  }

  subscribeDiscarding(listener: () => void): () => void {
    this.discardListeners.add(listener);
    return () => this.discardListeners.delete(listener);
  }

  subscribe(listener: (message: OwnerMessage) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  subscribePreview(listener: () => void): () => void {
    this.previewListeners.add(listener);
    return () => this.previewListeners.delete(listener);
  }

  subscribeDelivery(listener: () => void): () => void {
    this.deliveryListeners.add(listener);
    return () => this.deliveryListeners.delete(listener);
  }

  subscribeWaiting(listener: () => void): () => void {
    this.waitingListeners.add(listener);
    return () => this.waitingListeners.delete(listener);
  }

  get recorder() {
    const command = (action: 'start' | 'stop', sessionId: string): SessionCommand => ({
      version: 1,
      kind: 'command',
      epoch: this.epoch,
      command_id: crypto.randomUUID(),
      action,
      session_id: sessionId,
    });
    return {
      capture: this.capture,
      start: () => this.dispatch(command('start', crypto.randomUUID())),
      stop: () => this.dispatch(command('stop', this.state.line.snapshot.session_id ?? crypto.randomUUID())),
    };
  }

  private canDeleteHistory(): boolean {
    return ownerSettled(this.state) && this.capture.snapshot().state === 'idle' && !this.jobs.busy();
  }

  // ---- the machine ----

  private world(): World {
    return { capture: this.capture.snapshot(), settings: this.settingsSource() };
  }

  // Steps the machine with one event and performs what it asks for, in order. An effect may feed
  // the next event at once (a listener acting on a snapshot); that event steps from the state this
  // one left.
  private feed(event: OwnerEvent): OwnerEffect[] {
    const before = this.state;
    const step = stepOwner(this.state, event, this.clock.now());
    this.state = step.state;
    if (before.discards !== this.state.discards || before.discarding !== this.state.discarding || before.line.snapshot !== this.state.line.snapshot)
      this.updateDiscarding();
    for (const effect of step.effects) this.perform(effect);
    return step.effects;
  }

  private updateDiscarding(): void {
    const { discards, discarding, line } = this.state;
    const next = new Map<string, boolean>();
    for (const id of discards.left.keys()) next.set(id, discards.after.has(id));
    for (const id of discards.undoable.keys()) if (!next.has(id)) next.set(id, false);
    // A canceled capture still being saved, whose deletion is queued once it ends.
    const current = line.snapshot.session_id;
    if (discarding && current !== null && line.snapshot.state !== 'canceled' && !next.has(current)) next.set(current, false);
    const same = next.size === this.discardView.size && [...next].every(([id, undoable]) => this.discardView.get(id) === undoable);
    if (same) return;
    this.discardView = next;
    this.notify(this.discardListeners);
  }

  private reply(): [Reply, Promise<SessionAck>] {
    const reply = this.nextReply++;
    return [reply, new Promise<SessionAck>((resolve, reject) => this.acks.set(reply, { resolve, reject }))];
  }

  private perform(effect: OwnerEffect): void {
    switch (effect.kind) {
      case 'emit':
        this.emit(effect.message);
        break;
      case 'notify':
        this.notify(effect.what === 'preview' ? this.previewListeners : effect.what === 'delivery' ? this.deliveryListeners : this.waitingListeners);
        break;
      case 'reply':
        this.acks.get(effect.reply)?.resolve(effect.ack);
        this.acks.delete(effect.reply);
        break;
      case 'resolve':
        this.drains.get(effect.reply)?.resolve();
        this.drains.delete(effect.reply);
        break;
      case 'reject':
        this.drains.get(effect.reply)?.reject(effect.error);
        this.drains.delete(effect.reply);
        break;
      case 'read_record': {
        const { purpose, sessionId, generation, key } = effect;
        this.capture.store.get(sessionId).then(
          (record) => this.feed({ kind: 'record', purpose, sessionId, generation, key, result: { ok: true, value: record } }),
          () => this.feed({ kind: 'record', purpose, sessionId, generation, key, result: { ok: false } }),
        );
        break;
      }
      case 'reserve': {
        const { sessionId, generation } = effect;
        this.reserve(sessionId).then(
          (reserved) => this.feed({ kind: 'reserved', sessionId, generation, result: { ok: true, value: reserved } }),
          () => this.feed({ kind: 'reserved', sessionId, generation, result: { ok: false } }),
        );
        break;
      }
      case 'start_capture': {
        const { sessionId, generation } = effect;
        this.capture.start(effect.language, sessionId).then(
          () => this.feed({ kind: 'capture_started', sessionId, generation, ok: true, capture: this.capture.snapshot() }),
          () => this.feed({ kind: 'capture_started', sessionId, generation, ok: false, capture: this.capture.snapshot() }),
        );
        break;
      }
      case 'stop_capture': {
        const then = effect.then;
        const drained = this.capture.stopAndDrain(effect.transcribe);
        if (then?.kind === 'drained') {
          drained.then(
            () => this.feed({ kind: 'drained', ok: true, error: this.capture.snapshot().error }),
            () => this.feed({ kind: 'drained', ok: false, error: null }),
          );
        } else if (then?.kind === 'drain_stopped') {
          drained.then(
            () => this.feed({ kind: 'drain_stopped', reply: then.reply, ok: true }),
            (error: unknown) => this.feed({ kind: 'drain_stopped', reply: then.reply, ok: false, error }),
          );
        }
        break;
      }
      case 'start_preview':
        this.previewWorker.start(effect.sessionId, effect.options);
        break;
      case 'stop_preview':
        this.previewWorker.stop();
        break;
      case 'submit': {
        const { recording, retry } = effect;
        const sessionId = recording.id;
        this.jobs.run(recording, effect.options, () => this.capture.exportRecording(sessionId), effect.key).then(
          () => this.feed({ kind: 'submitted', sessionId, retry, ok: true }),
          () => this.feed({ kind: 'submitted', sessionId, retry, ok: false }),
        );
        break;
      }
      case 'cancel_job':
        this.jobs.cancel(effect.sessionId).catch(() => undefined);
        break;
      case 'deliver': {
        const { sessionId, generation, job } = effect;
        const wanted = () => deliveryWanted(this.state, sessionId, generation);
        let delivering: Promise<DeliveryOutcome>;
        try {
          delivering = this.deliverFn(job, wanted);
        } catch (error) {
          delivering = Promise.reject(error);
        }
        delivering
          .catch((): DeliveryOutcome => ({ copied: false, pasted: false, message: DELIVERY_FAILED_MESSAGE }))
          .then((outcome) => this.feed({ kind: 'delivered', sessionId, generation, jobId: job.id, outcome }));
        break;
      }
      case 'discard': {
        const { purpose, sessionId } = effect;
        this.discardOnce(sessionId).then((deleted) => this.feed({ kind: 'discarded', purpose, sessionId, deleted }));
        break;
      }
      case 'arm_timer':
        this.discardTimer = this.clock.setTimeout(() => {
          this.discardTimer = null;
          this.feed({ kind: 'timer' });
        }, effect.ms);
        break;
      case 'clear_timer':
        if (this.discardTimer !== null) this.clock.clearTimeout(this.discardTimer);
        this.discardTimer = null;
        break;
      case 'finished':
        // The waits on the finished capture go on after the step that ended it, as an awaiting
        // caller's would.
        queueMicrotask(() => this.feed({ kind: 'resume', world: this.world() }));
        break;
      case 'kept':
        break;
      case 'unbind':
        if (this.target[CAN_DELETE_HISTORY] !== undefined) delete this.target[CAN_DELETE_HISTORY];
        this.unfollow.splice(0).forEach((f) => f());
        break;
    }
  }

  private async discardOnce(sessionId: string): Promise<boolean> {
    try {
      await this.capture.deleteRecording(sessionId);
      await this.jobs.forget(sessionId);
      return true;
    } catch {
      return false;
    }
  }

  // ---- publishing ----

  private notify(set: Set<() => void>): void {
    for (const listener of [...set]) {
      try {
        listener();
      } catch {
        // A screen's failure does not stop the session.
      }
    }
  }

  private emit(message: OwnerMessage): void {
    for (const listener of [...this.listeners]) {
      try {
        listener(structuredClone(message));
      } catch {
        // As above.
      }
    }
  }

  // ---- commands ----

  async dispatch(input: unknown): Promise<SessionAck> {
    const parsed = parseSessionMessage(typeof input === 'string' ? input : JSON.stringify(input));
    if (!parsed.ok || parsed.message.kind !== 'command') throw new Error('invalid_message');
    const command = parsed.message;
    const [reply, answered] = this.reply();
    const retry = command.action === 'retry';
    const completed = retry && this.jobs.hasCompletedCommand(command.command_id);
    const running = retry && command.session_id !== null && this.jobs.running(command.session_id);
    this.feed({ kind: 'command', command, text: JSON.stringify(command), reply, world: this.world(), completed, running });
    return structuredClone(await answered);
  }

  settingsLoaded(): void {
    this.feed({ kind: 'settings', settings: this.settingsSource() });
  }

  private observeJob(sessionId: string, job: Job | null, error?: string): void {
    const active = error !== undefined && isActive(this.jobs.get(sessionId)?.job);
    this.feed(error === undefined ? { kind: 'job', sessionId, job, active } : { kind: 'job', sessionId, job, error, active });
  }

  // ---- discard and undo ----

  async discardWithUndo(delayMs: number): Promise<SessionAck> {
    const sessionId = this.state.line.snapshot.session_id ?? crypto.randomUUID();
    this.feed({ kind: 'undoable', sessionId, delayMs });
    const ack = await this.dispatch({
      version: 1,
      kind: 'command',
      epoch: this.epoch,
      command_id: crypto.randomUUID(),
      action: 'cancel',
      session_id: sessionId,
    });
    if (ack.outcome === 'rejected') this.feed({ kind: 'not_undoable', sessionId });
    return ack;
  }

  keep(sessionId: string): boolean {
    return this.feed({ kind: 'keep', sessionId }).some((e) => e.kind === 'kept');
  }

  // ---- draining and disposal ----

  stopAndDrain(): Promise<void> {
    const reply = this.nextReply++;
    const drained = new Promise<void>((resolve, reject) => this.drains.set(reply, { resolve, reject }));
    this.feed({ kind: 'drain', reply, capture: this.capture.snapshot() });
    return drained;
  }

  dispose(): Promise<void> {
    this.disposing ??= (async () => {
      await this.stopAndDrain().catch(() => undefined);
      this.feed({ kind: 'dispose' });
      await this.capture.dispose();
      this.jobs.dispose();
      this.listeners.clear();
      this.previewListeners.clear();
      this.deliveryListeners.clear();
      this.waitingListeners.clear();
      this.discardListeners.clear();
    })();
    return this.disposing;
  }
}
