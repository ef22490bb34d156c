// The SessionOwner runs every dictation of the page: it takes the shell's session commands,
// reserves the session, drives the native capture, hands the saved audio to the job tracker,
// follows the job, has the text delivered, and publishes each change as a session snapshot.
// Everything runs on the page's event loop; each asynchronous step checks, after each wait, that
// its session is still the current one in the same generation, and does nothing otherwise. The
// session line (the published snapshot, the capture's facts) and the discard schedule are pure
// machines (machine.ts); this class is their effect runner.
import { NativeCaptureClient, type CaptureClient, type CaptureSnapshot } from '../capture/native-capture-client';
import type { TranscriptionOptions } from '../capture/options';
import { PreviewWorker } from '../capture/preview-worker';
import type { NativeRecording } from '../capture/status';
import { defaultJobDeps } from '../jobs/defaults';
import { isActive, type Job } from '../jobs/job';
import { JobTracker, type JobTrackerDeps } from '../jobs/tracker';
import { systemClock, type Clock, type TimerHandle } from '../core/clock';
import { createDeliverJob, type DeliverFn, type DeliveryOutcome } from './deliver';
import { nativeLink, type NativeLink } from '../core/link';
import {
  BUSY_STATES,
  decideDetachedJob,
  decideJob,
  detach,
  presentSnapshot,
  type Detached,
  judgeCapture,
  planStop,
  routeCommand,
  discardWait,
  gateCommand,
  makeAck,
  recordAck,
  type AckBook,
  dueDiscards,
  initialLine,
  NO_DISCARDS,
  stepDiscards,
  stepLine,
  stepSettings,
  stepHeld,
  stepSlot,
  type OwnerSlot,
  type SlotEvent,
  NO_HELD_STARTS,
  type HeldEvent,
  type HeldStarts,
  NO_SETTINGS_WAITS,
  type SessionSettings,
  type SettingsEvent,
  type SettingsWaits,
  type DiscardEvent,
  type DiscardSchedule,
  type Line,
  type LineEvent,
} from './machine';
import {
  parseSessionMessage,
  SETTLED_STATES,
  type AckOutcome,
  type SessionAck,
  type SessionCommand,
  type SessionLevel,
  type SessionSnapshot,
  type SessionState,
} from './message';
import { reserveStart } from './receipts';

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


export class SessionOwner {
  private static slot: OwnerSlot<SessionOwner, Promise<SessionOwner>> = { existing: null, creating: null };

  readonly epoch: string = crypto.randomUUID();
  readonly capture: CaptureClient;
  readonly jobs: JobTracker;
  private line: Line;
  private discardSchedule: DiscardSchedule = NO_DISCARDS;
  private acknowledgements: AckBook = new Map();
  private generation = 0;
  private canceled = false;
  private discarding = false;
  private liveSession: string | null = null;
  private autoKey: string | null = null;
  private settingsCopy: SessionSettings | null = null;
  private waitingForSettings: SettingsWaits = NO_SETTINGS_WAITS;
  private readonly submitting = new Set<string>();
  private readonly processing = new Set<string>();
  private detached: Detached = new Map();
  private heldStarts: HeldStarts = NO_HELD_STARTS;
  private stopTask: Promise<void> | null = null;
  private readonly delivered = new Set<string>();
  private discardTimer: TimerHandle | null = null;
  private discardRunning = false;
  private previewValue = '';
  private deliveryValue: DeliveryOutcome | null = null;
  private ready = false;
  private disposed = false;
  private disposing: Promise<void> | null = null;
  private readonly listeners = new Set<(message: OwnerMessage) => void>();
  private readonly previewListeners = new Set<() => void>();
  private readonly deliveryListeners = new Set<() => void>();
  private readonly waitingListeners = new Set<() => void>();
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
    const [asked] = SessionOwner.moveSlot({ kind: 'request', existingOpen: existing !== null && !existing.disposed });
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
    this.previewWorker = (deps.preview ?? ((onText) => new PreviewWorker(onText, link)))((text) => {
      this.previewValue = text;
      this.notify(this.previewListeners);
    });
    this.target = deps.window ?? (globalThis as unknown as Record<string, unknown>);
    this.line = initialLine(this.epoch);
  }

  private async initialize(): Promise<void> {
    this.unfollow.push(this.capture.subscribe((snapshot) => this.observeCapture(snapshot)));
    this.unfollow.push(this.capture.subscribeLevel((level) => this.observeLevel(level.rms, level.peak)));
    this.target[CAN_DELETE_HISTORY] = () => this.canDeleteHistory();
    try {
      await this.jobs.initialize();
      const recordings = [...(await this.capture.list())].sort((a, b) => b.created_at_ms - a.created_at_ms);
      const latest = recordings.find((r) => r.byte_length > 0);
      if (latest !== undefined) {
        // The page opens on the newest saved recording, as it was: no revision of its own.
        this.line = { ...this.line, snapshot: { ...this.line.snapshot, state: 'saved', session_id: latest.id, audio_saved: true } };
        const job = this.jobs.get(latest.id)?.job;
        // Not ready yet, so a succeeded job shows as success and is not pasted again.
        if (job !== undefined) this.observeJob(latest.id, job);
      }
      this.ready = true;
    } catch (error) {
      this.jobs.dispose();
      void this.capture.dispose();
      this.unfollow.splice(0).forEach((f) => f());
      delete this.target[CAN_DELETE_HISTORY];
      throw error;
    }
  }

  // ---- readers ----

  snapshot(): SessionSnapshot {
    return this.present();
  }

  transcriptionReady(): boolean {
    return this.ready && !this.disposed && this.settingsSource().options !== null;
  }

  preview(): string {
    return this.previewValue;
  }

  delivery(): DeliveryOutcome | null {
    return this.deliveryValue === null ? null : structuredClone(this.deliveryValue);
  }

  waiting(): number {
    return [...this.detached.values()].filter((d) => d.live).length;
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
      stop: () => this.dispatch(command('stop', this.line.snapshot.session_id ?? crypto.randomUUID())),
    };
  }

  private canDeleteHistory(): boolean {
    return (
      this.ready &&
      !this.disposed &&
      this.submitting.size === 0 &&
      this.processing.size === 0 &&
      this.detached.size === 0 &&
      this.stopTask === null &&
      SETTLED_STATES.includes(this.line.snapshot.state) &&
      this.capture.snapshot().state === 'idle' &&
      !this.jobs.busy()
    );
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

  // The snapshot as handed out: a saved dictation whose job is still to be made reads `saving`, so
  // the panel keeps showing that it is being processed.
  private present(snapshot: SessionSnapshot = this.line.snapshot): SessionSnapshot {
    const id = snapshot.session_id;
    const pending =
      id !== null &&
      (this.submitting.has(id) || (id === this.liveSession && (this.settingsCopy?.options != null || this.waitingForSettings.has(id))));
    return presentSnapshot(snapshot, this.canceled, pending);
  }

  // Feeds the session line one event and carries out what it asks for; true when the snapshot
  // changed.
  private moveLine(event: LineEvent): boolean {
    const step = stepLine(this.line, event);
    this.line = step.state;
    let published = false;
    for (const effect of step.effects) {
      switch (effect.kind) {
        case 'published':
          published = true;
          this.emit(this.present(effect.snapshot));
          break;
        case 'level':
          this.emit(effect.level);
          break;
        case 'finish_capture':
          void this.finishCapture();
          break;
        case 'start_preview':
          this.previewWorker.start(effect.sessionId, this.settingsCopy?.options ?? null);
          break;
      }
    }
    return published;
  }

  // Publishes a change of state; false (and nothing changed) for a change the table does not allow
  // or a snapshot the protocol refuses.
  private publish(state: SessionState, fields: Partial<SessionSnapshot> = {}, forced = false): boolean {
    return this.moveLine({ kind: 'publish', state, fields, forced });
  }

  private fail(code: string, fields: Partial<SessionSnapshot> = {}): void {
    this.publish('error', { ...fields, error_code: code }, true);
  }

  private current(sessionId: string, generation: number): boolean {
    return !this.disposed && this.line.snapshot.session_id === sessionId && this.generation === generation;
  }

  private setDelivery(outcome: DeliveryOutcome | null): void {
    this.deliveryValue = outcome;
    this.notify(this.deliveryListeners);
  }

  // ---- commands ----

  private ack(commandId: string, outcome: AckOutcome, errorCode: string | null = null): SessionAck {
    return makeAck(this.epoch, commandId, outcome, errorCode);
  }

  async dispatch(input: unknown): Promise<SessionAck> {
    const parsed = parseSessionMessage(typeof input === 'string' ? input : JSON.stringify(input));
    if (!parsed.ok || parsed.message.kind !== 'command') throw new Error('invalid_message');
    const command = parsed.message;
    const text = JSON.stringify(command);
    const gate = gateCommand(this.acknowledgements, this.epoch, command, text, !this.disposed && this.ready);
    if (gate.kind === 'answer') return gate.ack;
    const ack = await this.handle(command);
    this.acknowledgements = recordAck(this.acknowledgements, command.command_id, text, ack);
    return structuredClone(ack);
  }

  private async handle(command: SessionCommand): Promise<SessionAck> {
    const id = command.command_id;
    const sessionId = command.session_id;
    const route = routeCommand(command, {
      current: this.line.snapshot.session_id,
      retryAllowed: this.retryAllowed(),
      queuedStart: sessionId !== null && this.heldStarts.has(sessionId),
    });
    switch (route.kind) {
      case 'snapshot':
        this.emit(this.present());
        return this.ack(id, 'accepted');
      case 'start':
        return this.accept(command);
      case 'reject':
        return this.ack(id, 'rejected', route.code);
      case 'retry': {
        const session = sessionId as string;
        if (this.jobs.hasCompletedCommand(id)) return this.ack(id, 'duplicate');
        this.moveSettings({ kind: 'forget', sessionId: session });
        this.settingsCopy = structuredClone(this.settingsSource());
        this.liveSession = null;
        this.canceled = false;
        this.discarding = false;
        this.submitting.add(session);
        const generation = ++this.generation;
        void this.retry(session, id, generation);
        return this.ack(id, 'accepted');
      }
      case 'stop_queued_start': {
        this.moveHeld({ kind: 'stop', sessionId: sessionId as string });
        return this.ack(id, 'accepted');
      }
      case 'stop':
        this.stopSession(route.cancel, sessionId as string);
        return this.ack(id, 'accepted');
    }
  }

  private retryAllowed(): boolean {
    return SETTLED_STATES.includes(this.line.snapshot.state) && this.submitting.size === 0 && this.processing.size === 0 && this.stopTask === null;
  }

  private stopSession(cancel: boolean, sessionId: string): void {
    const submitting = this.submitting.has(sessionId);
    if (planStop(this.line.snapshot.state, cancel, submitting) === null) return;
    const snapshot = this.line.snapshot;
    if (!cancel && snapshot.state === 'requesting' && this.line.opened && this.capture.snapshot().state === 'recording') this.publish('capturing');
    const plan = planStop(this.line.snapshot.state, cancel, submitting);
    if (plan === null) return;
    if (plan.cancel) {
      this.canceled = true;
      this.moveSettings({ kind: 'forget', sessionId });
      if (plan.discard) this.discarding = true;
    }
    switch (plan.then) {
      case 'abandon':
        this.generation++;
        this.moveLine({ kind: 'abandon' });
        void this.capture.stopAndDrain(false);
        this.previewWorker.stop();
        this.publish('canceled');
        if (this.discarding) this.queueDiscard(sessionId);
        break;
      case 'finish':
        void this.finishCapture();
        break;
      case 'cancel_job':
        this.submitting.delete(sessionId);
        this.processing.delete(sessionId);
        this.generation++;
        this.publish('canceled', {}, true);
        this.jobs.cancel(sessionId).catch(() => undefined);
        this.queueDiscard(sessionId);
        break;
      case 'none':
        break;
    }
  }

  // ---- start ----

  private async accept(command: SessionCommand): Promise<SessionAck> {
    const id = command.command_id;
    const sessionId = command.session_id as string;
    const stopTask = this.stopTask;
    const [arrived] = this.moveHeld({ kind: 'start', sessionId, finishing: stopTask !== null });
    if (arrived?.kind === 'duplicate') return this.ack(id, 'duplicate');
    if (arrived?.kind === 'hold' && stopTask !== null) {
      await stopTask.catch(() => undefined);
      const [finished] = this.moveHeld({ kind: 'finished', sessionId });
      if (finished?.kind === 'refuse') return this.ack(id, 'rejected', finished.code);
      if (this.disposed) return this.ack(id, 'rejected', 'owner_unavailable');
    }
    if (BUSY_STATES.includes(this.line.snapshot.state) || this.capture.snapshot().state !== 'idle' || this.stopTask !== null) {
      return this.ack(id, 'rejected', 'busy');
    }
    this.detachPrevious();
    this.settingsCopy = structuredClone(this.settingsSource());
    if (this.settingsCopy.loading) this.moveSettings({ kind: 'wait', sessionId, commandId: id });
    const generation = ++this.generation;
    this.canceled = false;
    this.discarding = false;
    this.autoKey = id;
    this.liveSession = sessionId;
    this.setDelivery(null);
    this.previewValue = '';
    this.notify(this.previewListeners);
    this.moveLine({ kind: 'start', sessionId });
    void this.begin(sessionId, generation);
    return this.ack(id, 'accepted');
  }

  private async begin(sessionId: string, generation: number): Promise<void> {
    try {
      const existing = await this.capture.store.get(sessionId);
      const reserved = existing === null ? await this.reserve(sessionId) : false;
      if (!this.current(sessionId, generation)) return;
      if (existing !== null || !reserved) {
        this.fail('session_exists', { audio_saved: existing !== null && existing.byte_length > 0 });
        return;
      }
      await this.capture.start(this.settingsCopy?.language ?? 'en', sessionId);
      if (this.current(sessionId, generation) && this.capture.snapshot().state === 'idle' && this.line.snapshot.state === 'requesting') {
        this.fail('capture_failed');
      }
    } catch {
      if (this.current(sessionId, generation)) this.fail('storage_failed');
    }
  }

  private moveHeld(event: HeldEvent) {
    const step = stepHeld(this.heldStarts, event);
    this.heldStarts = step.state;
    return step.effects;
  }

  private detachPrevious(): void {
    const previous = this.line.snapshot.session_id;
    if (previous === null || this.canceled) return;
    const needed =
      this.submitting.has(previous) ||
      this.processing.has(previous) ||
      this.line.snapshot.state === 'queued' ||
      this.line.snapshot.state === 'transcribing';
    if (!needed) return;
    this.detached = detach(this.detached, previous, previous === this.liveSession);
    this.notify(this.waitingListeners);
  }

  private settleDetached(sessionId: string): void {
    if (!this.detached.has(sessionId)) return;
    const rest = new Map(this.detached);
    rest.delete(sessionId);
    this.detached = rest;
    this.notify(this.waitingListeners);
  }

  // ---- capture ----

  private observeCapture(capture: CaptureSnapshot): void {
    if (this.disposed) return;
    this.moveLine({ kind: 'capture', capture });
  }

  private observeLevel(rms: number, peak: number): void {
    this.moveLine({ kind: 'level', rms, peak });
  }

  private finishCapture(): Promise<void> {
    if (this.stopTask !== null) return this.stopTask;
    const task = this.runFinish().finally(() => {
      if (this.stopTask === task) this.stopTask = null;
    });
    this.stopTask = task;
    return task;
  }

  private async runFinish(): Promise<void> {
    const sessionId = this.line.snapshot.session_id;
    if (sessionId === null) return;
    const generation = this.generation;
    if (this.line.snapshot.state === 'capturing') this.publish('saving');
    try {
      const drained = this.capture.stopAndDrain(!this.canceled);
      this.previewWorker.stop();
      await drained;
      const captureError = this.capture.snapshot().error;
      let record = await this.capture.store.get(sessionId);
      if (record?.capture_state === 'capturing') record = { ...record, capture_state: 'interrupted' };
      if (!this.current(sessionId, generation)) return;
      const outcome = judgeCapture(captureError, record?.byte_length ?? null, this.canceled);
      if (outcome.kind === 'failed') {
        this.fail('capture_or_storage_failed', { audio_saved: outcome.audioSaved });
        return;
      }
      if (outcome.kind === 'canceled') {
        this.moveSettings({ kind: 'forget', sessionId });
        let deleted = false;
        if (this.discarding && !this.discardSchedule.undoable.has(sessionId)) deleted = await this.discardOnce(sessionId);
        if (this.discarding && !deleted) this.queueDiscard(sessionId);
        if (this.current(sessionId, generation)) this.publish('canceled', { audio_saved: outcome.audioSaved && !deleted });
        return;
      }
      if (outcome.kind === 'missing' || record === null) {
        this.fail('audio_missing', { audio_saved: false });
        return;
      }
      this.publish('saved', { audio_saved: true });
      const held = this.moveSettings({ kind: 'saved', sessionId, recording: record }).some((e) => e.kind === 'held');
      if (held) {
        this.submitting.add(sessionId);
      } else if (this.settingsCopy?.options != null && this.autoKey !== null) {
        void this.submit(record, this.settingsCopy.options, this.autoKey);
      }
    } catch {
      if (this.current(sessionId, generation)) this.fail('storage_failed');
    }
  }

  // ---- settings ----

  settingsLoaded(): void {
    const settings = this.settingsSource();
    if (this.disposed) return;
    const effects = this.moveSettings({
      kind: 'loaded',
      settings,
      current: this.line.snapshot.session_id,
      canceled: this.canceled,
      capturing: this.line.snapshot.state === 'capturing',
    });
    for (const effect of effects) {
      switch (effect.kind) {
        case 'adopt':
          this.settingsCopy = structuredClone(effect.settings);
          if (effect.preview) this.previewWorker.start(effect.sessionId, effect.settings.options);
          break;
        case 'submit':
          void this.submit(effect.recording, effect.options, effect.key);
          break;
        case 'unsent':
          this.submitting.delete(effect.sessionId);
          this.settleDetached(effect.sessionId);
          if (effect.sessionId === this.line.snapshot.session_id && this.line.snapshot.state === 'saved') this.publish('saved');
          break;
        case 'held':
          break;
      }
    }
  }

  private moveSettings(event: SettingsEvent) {
    const step = stepSettings(this.waitingForSettings, event);
    this.waitingForSettings = step.state;
    return step.effects;
  }

  // ---- jobs ----

  private async submit(recording: NativeRecording, options: TranscriptionOptions | null, key: string): Promise<void> {
    const sessionId = recording.id;
    this.submitting.add(sessionId);
    try {
      await this.jobs.run(recording, options, () => this.capture.exportRecording(sessionId), key);
    } finally {
      this.submitting.delete(sessionId);
      // A run that made no job leaves a saved session; show it as saved again.
      if (sessionId === this.line.snapshot.session_id && this.line.snapshot.state === 'saved' && this.present().state === 'saved') this.publish('saved');
    }
  }

  private async retry(sessionId: string, key: string, generation: number): Promise<void> {
    const current = () => !this.disposed && this.generation === generation;
    try {
      const record = await this.capture.store.get(sessionId);
      if (!current()) return;
      if (record === null || record.byte_length === 0) {
        this.fail('audio_missing', { session_id: sessionId, job_id: null, audio_saved: false });
        return;
      }
      this.publish('saved', { session_id: sessionId, job_id: null, audio_saved: true }, true);
      await this.submit(record, this.settingsCopy?.options ?? null, key);
    } catch {
      if (current()) this.fail('storage_failed', { session_id: sessionId, job_id: null, audio_saved: false });
    } finally {
      this.submitting.delete(sessionId);
    }
  }

  private observeJob(sessionId: string, job: Job | null, error?: string): void {
    if (this.disposed) return;
    if (sessionId !== this.line.snapshot.session_id) {
      this.observeDetachedJob(sessionId, job, error);
      return;
    }
    const decision = decideJob(
      {
        snapshot: this.line.snapshot,
        canceled: this.canceled,
        processing: this.processing.has(sessionId),
        delivered: job !== null && this.delivered.has(job.id),
        ready: this.ready,
        live: sessionId === this.liveSession,
      },
      job,
      error,
    );
    if (decision.publish !== null) this.moveLine(decision.publish);
    if (decision.deliver && job !== null) void this.deliver(sessionId, job);
  }

  private observeDetachedJob(sessionId: string, job: Job | null, error?: string): void {
    const entry = this.detached.get(sessionId);
    if (entry === undefined) return;
    const decision = decideDetachedJob(
      entry,
      {
        processing: this.processing.has(sessionId),
        delivered: job !== null && this.delivered.has(job.id),
        ready: this.ready,
        active: error !== undefined && isActive(this.jobs.get(sessionId)?.job),
      },
      job,
      error,
    );
    if (decision === 'settle') this.settleDetached(sessionId);
    else if (decision === 'deliver' && job !== null) void this.deliver(sessionId, job);
  }

  private async deliver(sessionId: string, job: Job): Promise<void> {
    this.delivered.add(job.id);
    this.processing.add(sessionId);
    const generation = this.generation;
    const inGeneration = () => !this.disposed && this.line.snapshot.session_id === sessionId && this.generation === generation;
    this.setDelivery({ copied: false, pasted: false, message: 'Processing the captured mode…' });
    const wanted = () => this.detached.has(sessionId) || (inGeneration() && !this.canceled);
    let outcome: DeliveryOutcome;
    try {
      outcome = await this.deliverFn(job, wanted);
    } catch {
      outcome = { copied: false, pasted: false, message: DELIVERY_FAILED_MESSAGE };
    }
    if (inGeneration()) {
      if (!this.canceled) this.publish('success', { job_id: job.id, audio_saved: true }, true);
      this.setDelivery(outcome);
    }
    this.processing.delete(sessionId);
    this.settleDetached(sessionId);
  }

  // ---- discard and undo ----

  async discardWithUndo(delayMs: number): Promise<SessionAck> {
    const sessionId = this.line.snapshot.session_id ?? crypto.randomUUID();
    this.moveDiscards({ kind: 'undoable', sessionId, delayMs });
    const ack = await this.dispatch({
      version: 1,
      kind: 'command',
      epoch: this.epoch,
      command_id: crypto.randomUUID(),
      action: 'cancel',
      session_id: sessionId,
    });
    if (ack.outcome === 'rejected') this.moveDiscards({ kind: 'not_undoable', sessionId });
    return ack;
  }

  keep(sessionId: string): boolean {
    const kept = this.moveDiscards({ kind: 'keep', sessionId }).some((e) => e.kind === 'kept');
    if (kept) this.armDiscards();
    return kept;
  }

  private moveDiscards(event: DiscardEvent) {
    const step = stepDiscards(this.discardSchedule, event, this.clock.now());
    this.discardSchedule = step.state;
    return step.effects;
  }

  private queueDiscard(sessionId: string): void {
    this.moveDiscards({ kind: 'queue', sessionId });
    this.armDiscards();
  }

  private armDiscards(): void {
    if (this.discardTimer !== null) this.clock.clearTimeout(this.discardTimer);
    this.discardTimer = null;
    if (this.disposed || this.discardRunning) return;
    const wait = discardWait(this.discardSchedule, this.clock.now());
    if (wait === null) return;
    this.discardTimer = this.clock.setTimeout(() => void this.runDiscards(), wait);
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

  private async runDiscards(): Promise<void> {
    this.discardTimer = null;
    if (this.discardRunning || this.disposed) return;
    this.discardRunning = true;
    try {
      const now = this.clock.now();
      for (const sessionId of [...this.discardSchedule.left.keys()]) {
        if (!dueDiscards(this.discardSchedule, now).includes(sessionId)) continue;
        const deleted = await this.discardOnce(sessionId);
        if (this.disposed) return;
        const effects = this.moveDiscards({ kind: deleted ? 'deleted' : 'failed', sessionId });
        const gone = effects.some((e) => e.kind === 'gone');
        const line = this.line.snapshot;
        if (gone && sessionId === line.session_id && line.state === 'canceled' && line.audio_saved) {
          this.publish('canceled', { audio_saved: false }, true);
        }
      }
    } finally {
      this.discardRunning = false;
      this.armDiscards();
    }
  }

  // ---- draining and disposal ----

  async stopAndDrain(): Promise<void> {
    const sessionId = this.line.snapshot.session_id;
    if (this.line.snapshot.state === 'requesting' && this.line.opened && this.capture.snapshot().state === 'recording') this.publish('capturing');
    if (this.line.snapshot.state === 'requesting' && sessionId !== null) {
      this.canceled = true;
      this.moveSettings({ kind: 'forget', sessionId });
      this.generation++;
      this.moveLine({ kind: 'abandon' });
      await this.capture.stopAndDrain(false);
      this.publish('canceled');
    } else if (this.line.snapshot.state === 'capturing' || this.line.snapshot.state === 'saving') {
      this.canceled = true;
      await this.finishCapture();
    }
    this.previewWorker.stop();
  }

  dispose(): Promise<void> {
    this.disposing ??= (async () => {
      await this.stopAndDrain().catch(() => undefined);
      this.disposed = true;
      this.generation++;
      if (this.discardTimer !== null) this.clock.clearTimeout(this.discardTimer);
      this.discardTimer = null;
      this.moveDiscards({ kind: 'clear' });
      this.moveSettings({ kind: 'clear' });
      this.detached = new Map();
      if (this.target[CAN_DELETE_HISTORY] !== undefined) delete this.target[CAN_DELETE_HISTORY];
      this.unfollow.splice(0).forEach((f) => f());
      await this.capture.dispose();
      this.jobs.dispose();
      this.listeners.clear();
      this.previewListeners.clear();
      this.deliveryListeners.clear();
      this.waitingListeners.clear();
    })();
    return this.disposing;
  }
}
