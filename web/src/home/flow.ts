// What the dock shows of the current dictation, from the owner's snapshots. A snapshot belongs to
// the dictation on screen only when this page saw its session start (requesting or capturing): an
// older session finishing in the background leaves the dock idle. Runs on the page's event loop;
// time comes from the injected clock.
import type { Clock, TimerHandle } from '../core/clock';
import type { DeliveryOutcome } from '../session/deliver';
import type { SessionSnapshot } from '../session/message';

export type FlowName = 'idle' | 'opening' | 'recording' | 'transcribing' | 'processing' | 'done' | 'failed';

export interface DictationFlow {
  flow: FlowName;
  sessionId: string | null;
  delivery: DeliveryOutcome | null;
  turnaroundMs: number | null;
  errorCode: string | null;
  recordOnly: boolean;
  // Started by this page's Record button: a click finishes it, not the shortcut.
  byClick: boolean;
}

export const IDLE_FLOW: DictationFlow = { flow: 'idle', sessionId: null, delivery: null, turnaroundMs: null, errorCode: null, recordOnly: false, byClick: false };

export const RETURN_TO_IDLE_MS = 4500;

// The session the page last saw start; shared by every tracker of the page, so a Home tab mounted
// again still knows which dictation is its own.
export const liveSession: { id: string | null } = { id: null };

export function flowOf(snapshot: SessionSnapshot, liveId: string | null): FlowName {
  if (snapshot.session_id === null || snapshot.session_id !== liveId) return 'idle';
  switch (snapshot.state) {
    case 'requesting':
      return 'opening';
    case 'capturing':
      return 'recording';
    case 'saving':
    case 'queued':
      return 'transcribing';
    case 'transcribing':
      return snapshot.progress === 'processing_text' ? 'processing' : 'transcribing';
    case 'success':
    case 'saved':
      return 'done';
    case 'error':
      return 'failed';
    default:
      return 'idle';
  }
}

export class FlowTracker {
  private current: DictationFlow = IDLE_FLOW;
  private startedAt: number | null = null;
  private timer: TimerHandle | null = null;
  // A click asked for a start whose session has not shown yet; then the session it started.
  private clickPending = false;
  private clickedSession: string | null = null;
  // The session the user discarded here: what its capture still reports until it ends canceled
  // (stopping, saving) is not a dictation on its way to text.
  private discardedSession: string | null = null;

  constructor(
    private readonly clock: Clock,
    private readonly changed: (flow: DictationFlow) => void,
    private readonly live: { id: string | null } = liveSession,
  ) {}

  flow(): DictationFlow {
    return this.current;
  }

  // The Record button asked for a start; `refused` when the owner did not accept it.
  clickStart(): void {
    this.clickPending = true;
  }

  clickRefused(): void {
    this.clickPending = false;
  }

  // The user discarded this session: the dock is idle at once and stays so for it.
  discarded(sessionId: string): void {
    this.discardedSession = sessionId;
    if (this.current.sessionId === sessionId) this.set(IDLE_FLOW);
  }

  // `delivery` is the owner's delivery result at the time of the snapshot.
  snapshot(snapshot: SessionSnapshot, delivery: DeliveryOutcome | null): void {
    if ((snapshot.state === 'requesting' || snapshot.state === 'capturing') && snapshot.session_id !== null) {
      this.live.id = snapshot.session_id;
      if (snapshot.session_id !== this.clickedSession) {
        this.clickedSession = this.clickPending ? snapshot.session_id : null;
        this.clickPending = false;
      }
    }
    const name = snapshot.session_id !== null && snapshot.session_id === this.discardedSession ? 'idle' : flowOf(snapshot, this.live.id);
    const sessionId = name === 'idle' ? null : snapshot.session_id;
    if (name === this.current.flow && sessionId === this.current.sessionId) return;
    if (name === 'opening' || name === 'recording') this.startedAt = null;
    if (name === 'transcribing' && this.startedAt === null) this.startedAt = this.clock.now();
    let next: DictationFlow = { ...IDLE_FLOW, flow: name, sessionId, byClick: sessionId !== null && sessionId === this.clickedSession };
    if (name === 'done' || name === 'failed') {
      next = {
        ...next,
        delivery,
        turnaroundMs: this.startedAt === null ? null : this.clock.now() - this.startedAt,
        errorCode: snapshot.error_code,
        recordOnly: snapshot.state === 'saved',
      };
    }
    this.set(next);
    if (name === 'done' || name === 'failed') {
      this.timer = this.clock.setTimeout(() => {
        this.timer = null;
        if (this.current.flow === name && this.current.sessionId === sessionId) this.set(IDLE_FLOW);
      }, RETURN_TO_IDLE_MS);
    }
  }

  // A delivery result that arrives after the dictation finished replaces the recorded one.
  delivery(delivery: DeliveryOutcome | null): void {
    if (this.current.flow !== 'done' || delivery === this.current.delivery) return;
    this.current = { ...this.current, delivery };
    this.changed(this.current);
  }

  dispose(): void {
    this.cancelTimer();
  }

  private set(next: DictationFlow): void {
    this.cancelTimer();
    this.current = next;
    this.changed(next);
  }

  private cancelTimer(): void {
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
  }
}
