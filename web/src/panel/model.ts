// The floating panel page's logic, free of the DOM: which session messages it takes, the level bars,
// the texts and controls of each state, the processing dots, the colours, the waiting count, and the
// page's small timed duties (meter watch, auto-dismiss, notices, answers after two frames) over an
// injected clock and frame source. The view in pages/overlay only draws what this decides.
import type { Clock, TimerHandle } from '../core/clock';

export const PRODUCT = 'Pellwick Ziduvid';
export const BAR_COUNT = 11;
export const HISTORY = 6;
export const METER_SILENT_MS = 1500;
export const TRAY_FALLBACK = 'Open Pellwick Ziduvid from the tray to continue';

type Json = Record<string, unknown>;

export function isRecord(value: unknown): value is Json {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export interface Snapshot {
  epoch: string;
  revision: number;
  session_id?: string | undefined;
  state: string;
  progress?: string | undefined;
  audio_saved: boolean;
  error_code: string;
}

export interface Level {
  epoch: string;
  session_id?: string | undefined;
  revision: number;
  sequence: number;
  rms: number;
}

// A session message as the page reads it; none for anything else.
export function readSnapshot(value: unknown): Snapshot | undefined {
  if (!isRecord(value) || value.kind !== 'snapshot' || typeof value.epoch !== 'string') return undefined;
  return {
    epoch: value.epoch,
    revision: typeof value.revision === 'number' ? value.revision : 0,
    session_id: typeof value.session_id === 'string' ? value.session_id : undefined,
    state: typeof value.state === 'string' ? value.state : 'idle',
    progress: typeof value.progress === 'string' ? value.progress : undefined,
    audio_saved: value.audio_saved === true,
    error_code: typeof value.error_code === 'string' ? value.error_code : '',
  };
}

export function readLevel(value: unknown): Level | undefined {
  if (!isRecord(value) || value.kind !== 'level' || typeof value.epoch !== 'string') return undefined;
  return {
    epoch: value.epoch,
    session_id: typeof value.session_id === 'string' ? value.session_id : undefined,
    revision: typeof value.revision === 'number' ? value.revision : 0,
    sequence: typeof value.sequence === 'number' ? value.sequence : -1,
    rms: typeof value.rms === 'number' ? value.rms : 0,
  };
}

// A snapshot of the same epoch that is not newer is stale.
export function acceptsSnapshot(current: Snapshot | undefined, next: Snapshot): boolean {
  return !current || current.epoch !== next.epoch || next.revision > current.revision;
}

export function acceptsLevel(current: Snapshot | undefined, lastSequence: number, level: Level): boolean {
  return (
    current !== undefined &&
    current.state === 'capturing' &&
    level.epoch === current.epoch &&
    level.session_id === current.session_id &&
    level.revision === current.revision &&
    level.sequence > lastSequence
  );
}

// 5 × √rms, rms clamped to 0..1 (0 when not finite), at most 1.
export function amplitude(rms: number): number {
  const r = Number.isFinite(rms) ? Math.min(1, Math.max(0, rms)) : 0;
  return Math.min(1, 5 * Math.sqrt(r));
}

export function pushLevel(history: readonly number[], value: number): number[] {
  return [value, ...history].slice(0, HISTORY);
}

// The newest level in the middle, older ones outward, each step 9 % quieter.
export function barHeights(history: readonly number[], factor: number): number[] {
  return Array.from({ length: BAR_COUNT }, (_, i) => {
    const step = Math.abs(i - 5);
    const a = history[step] ?? 0;
    return (4 + a * (1 - 0.09 * step) * 20) * factor;
  });
}

const TEXTS: Record<string, [string, string]> = {
  idle: [PRODUCT, ''],
  requesting: ['Opening microphone', 'Starting recording…'],
  capturing: ['Listening', 'Recording'],
  saving: ['Saving', 'Finishing your recording…'],
  saved: ['Audio saved', `Ready to transcribe in ${PRODUCT}`],
  queued: ['Getting ready', 'Your recording is saved'],
  transcribing: ['Transcribing', 'Finishing your text…'],
  success: ['Text ready', `Transcript saved in ${PRODUCT}`],
  canceled: ['Discarded', 'Recording discarded'],
};

const PROGRESS: Record<string, [string, string]> = {
  waiting_for_capacity: ['Waiting to transcribe', 'Your recording is saved · retry resumes automatically'],
  retrying_1: ['Retrying 1 of 2', 'Retrying your saved recording automatically'],
  retrying_2: ['Retrying 2 of 2', 'Retrying your saved recording automatically'],
  processing_text: ['Processing text', 'Raw transcript is available in Quillo'],
};

export function texts(s: Snapshot | undefined): { title: string; detail: string } {
  if (!s) return { title: PRODUCT, detail: '' };
  const progress = s.progress !== undefined ? PROGRESS[s.progress] : undefined;
  if (progress) return { title: progress[0], detail: progress[1] };
  if (s.state === 'error') {
    const tail = s.audio_saved ? 'Audio saved' : `Open ${PRODUCT} for details`;
    return { title: 'Needs attention', detail: `${s.error_code || 'Recording problem'} · ${tail}` };
  }
  if (s.state === 'canceled' && s.audio_saved) return { title: 'Canceled', detail: 'Saved audio is kept' };
  const pair = TEXTS[s.state];
  return pair ? { title: pair[0], detail: pair[1] } : { title: PRODUCT, detail: '' };
}

export type Action = 'start' | 'stop' | 'retry' | 'open' | 'cancel' | 'dismiss';

export function controls(s: Snapshot | undefined, visibility: string): Action[] {
  const state = s?.state ?? 'idle';
  const always = visibility === 'always';
  const settled = state === 'idle' || state === 'success' || state === 'canceled';
  const shown: Action[] = [];
  if (always && settled) shown.push('start');
  if (state === 'requesting' || state === 'capturing') shown.push('stop');
  if (s?.audio_saved && (state === 'saved' || state === 'error' || state === 'canceled')) shown.push('retry');
  if (state === 'error' || state === 'success') shown.push('open');
  if (['requesting', 'capturing', 'saving', 'queued', 'transcribing'].includes(state)) shown.push('cancel');
  if (!always && ['saved', 'error', 'success', 'canceled'].includes(state)) shown.push('dismiss');
  return shown;
}

// The fill of each of the three dots, 0..1; whole steps with reduced motion.
export function dotFills(elapsedMs: number, reduced: boolean): number[] {
  const cycle = ((elapsedMs % 1680) + 1680) % 1680;
  const p = cycle / 420;
  return [0, 1, 2].map((i) => {
    const fill = Math.min(1, Math.max(0, p - i));
    return reduced ? Math.floor(fill) : fill;
  });
}

export function elapsedText(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

export function waitingCount(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? Math.max(0, Math.floor(value)) : 0;
}

export function waitingLabel(count: number): string {
  return count === 1
    ? '1 earlier dictation still to be inserted'
    : `${count} earlier dictations still to be inserted`;
}

export function relativeLuminance(hex: string): number {
  const channel = (i: number) => {
    const v = parseInt(hex.slice(1 + 2 * i, 3 + 2 * i), 16) / 255;
    return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(0) + 0.7152 * channel(1) + 0.0722 * channel(2);
}

const SIX_DIGITS = /^#[0-9a-fA-F]{6}$/;
export const COLOUR_KEYS = ['bg', 'border', 'text', 'text_muted', 'accent', 'accent_text', 'surface', 'danger'] as const;
export type Colours = { kind: unknown } & Partial<Record<(typeof COLOUR_KEYS)[number], unknown>>;

// The theme's colours with the user's own panel colours over them when both are six-digit colours.
export function panelColours(theme: unknown, preferences: unknown): Colours {
  const t = isRecord(theme) ? theme : {};
  const out: Colours = { kind: t.kind };
  for (const key of COLOUR_KEYS) out[key] = t[key];
  const custom = isRecord(preferences) ? preferences.panel_colors : undefined;
  if (!isRecord(custom)) return out;
  const { background, wave } = custom;
  if (typeof background !== 'string' || typeof wave !== 'string') return out;
  if (!SIX_DIGITS.test(background) || !SIX_DIGITS.test(wave)) return out;
  out.bg = background;
  out.text = wave;
  out.accent = wave;
  out.border = `${wave}33`;
  out.surface = `${wave}29`;
  out.text_muted = `${wave}b3`;
  out.kind = relativeLuminance(background) > 0.179 ? 'light' : 'dark';
  return out;
}

// A window message a preview page takes: from its parent, its own origin, the preview source.
export function previewMessage(
  event: { source: unknown; origin: string; data: unknown },
  parent: unknown,
  origin: string,
): { name: string; payload: unknown } | undefined {
  if (event.source !== parent || event.origin !== origin || !isRecord(event.data)) return undefined;
  if (event.data.source !== 'quillo-panel-preview' || typeof event.data.name !== 'string') return undefined;
  return { name: event.data.name, payload: event.data.payload };
}

// Calls back after two animation frames: a frame showing the change has then been produced.
export type Frames = (run: () => void) => void;
export function afterTwoFrames(frames: Frames, run: () => void): void {
  frames(() => frames(run));
}

// The last 8 shown-report keys.
export class ShownKeys {
  private keys: string[] = [];
  // True the first time a key is offered (among the last 8).
  take(session: string, state: string): boolean {
    const key = `${session}/${state}`;
    if (this.keys.includes(key)) return false;
    this.keys = [...this.keys, key].slice(-8);
    return true;
  }
}

// One timer at a time: setting it cancels the previous one.
export class OneTimer {
  private handle: TimerHandle | undefined;
  constructor(private readonly clock: Clock) {}
  set(ms: number, run: () => void): void {
    this.cancel();
    this.handle = this.clock.setTimeout(() => {
      this.handle = undefined;
      run();
    }, ms);
  }
  cancel(): void {
    if (this.handle !== undefined) this.clock.clearTimeout(this.handle);
    this.handle = undefined;
  }
  running(): boolean {
    return this.handle !== undefined;
  }
}

export interface Preferences {
  completion_hold_ms: number;
  auto_dismiss: boolean;
  reduced_motion: boolean;
  visibility: string;
  scale: number;
  panel_colors?: unknown;
}

export const DEFAULT_PREFERENCES: Preferences = {
  completion_hold_ms: 1200,
  auto_dismiss: true,
  reduced_motion: false,
  visibility: 'recording',
  scale: 1,
};

export function readPreferences(value: unknown): Preferences {
  const p = isRecord(value) ? value : {};
  return {
    completion_hold_ms: typeof p.completion_hold_ms === 'number' ? p.completion_hold_ms : 1200,
    auto_dismiss: typeof p.auto_dismiss === 'boolean' ? p.auto_dismiss : true,
    reduced_motion: p.reduced_motion === true,
    visibility: typeof p.visibility === 'string' ? p.visibility : 'recording',
    scale: typeof p.scale === 'number' && p.scale > 0 ? p.scale : 1,
    panel_colors: p.panel_colors,
  };
}

// Whether the meter has gone quiet: no level for more than 1500 ms (since the capture started
// when there was none yet).
export function meterOff(now: number, lastLevel: number | undefined, captureStart: number): boolean {
  return now - (lastLevel ?? captureStart) > METER_SILENT_MS;
}

export interface Notice {
  text: string;
  detail: string;
  done: boolean;
  session?: string | undefined;
  timed: boolean;
}

export function readNotice(value: unknown): (Notice & { ms: number }) | undefined {
  if (!isRecord(value) || typeof value.text !== 'string') return undefined;
  const ms = typeof value.ms === 'number' && value.ms > 0 ? value.ms : 0;
  return {
    text: value.text,
    detail: typeof value.detail === 'string' ? value.detail : '',
    done: value.tone === 'done',
    session: typeof value.session_id === 'string' ? value.session_id : undefined,
    timed: ms > 0,
    ms,
  };
}

// A snapshot ends a hint, a notice of another dictation, and any notice when a dictation opens or
// listens.
export function snapshotEndsNotice(notice: Notice, s: Snapshot): boolean {
  return (
    !notice.timed ||
    s.state === 'requesting' ||
    s.state === 'capturing' ||
    (notice.session !== undefined && notice.session !== s.session_id)
  );
}

// The page's state machine for the parts with time in them.
export interface Effects {
  send(action: string, extra?: Json): Promise<unknown>;
  // Something the page shows changed on its own time (a notice ended, an action failed).
  changed?(): void;
}

export class PanelPage {
  snapshot: Snapshot | undefined;
  lastSequence = -1;
  lastLevelAt: number | undefined;
  captureStart = 0;
  history: number[] = [];
  meterIsOff = false;
  preferences: Preferences = DEFAULT_PREFERENCES;
  notice: Notice | undefined;
  detailOverride: string | undefined;
  readonly shown = new ShownKeys();
  private readonly dismissTimer: OneTimer;
  private readonly noticeTimer: OneTimer;

  constructor(
    private readonly clock: Clock,
    private readonly frames: Frames,
    private readonly effects: Effects,
    private readonly preview = false,
  ) {
    this.dismissTimer = new OneTimer(clock);
    this.noticeTimer = new OneTimer(clock);
  }

  // A snapshot message; false when it was stale.
  takeSnapshot(value: unknown, via: 'event' | 'sync' = 'event'): boolean {
    const next = readSnapshot(value);
    if (!next || !acceptsSnapshot(this.snapshot, next)) return false;
    const current = this.snapshot;
    const sameCapture =
      current?.state === 'capturing' &&
      next.state === 'capturing' &&
      current.session_id === next.session_id &&
      current.epoch === next.epoch;
    const receivedAt = this.clock.now();
    this.snapshot = next;
    this.lastSequence = -1;
    if (this.notice && snapshotEndsNotice(this.notice, next)) this.endNotice();
    if (!sameCapture) {
      this.lastLevelAt = undefined;
      this.captureStart = this.clock.now();
      this.history = [];
    }
    if (next.state !== 'capturing') this.meterIsOff = false;
    this.detailOverride = undefined;
    this.scheduleDismiss();
    if (
      !this.preview &&
      next.session_id !== undefined &&
      (next.state === 'requesting' || next.state === 'capturing') &&
      this.shown.take(next.session_id, next.state)
    ) {
      const session = next.session_id;
      const state = next.state;
      afterTwoFrames(this.frames, () => {
        void this.effects
          .send('shown', {
            shown: { session_id: session, state, received_ms: receivedAt, painted_ms: this.clock.now(), via },
          })
          .catch(() => {});
      });
    }
    return true;
  }

  takeLevel(value: unknown): boolean {
    const level = readLevel(value);
    if (!level || !acceptsLevel(this.snapshot, this.lastSequence, level)) return false;
    this.lastSequence = level.sequence;
    this.lastLevelAt = this.clock.now();
    this.meterIsOff = false;
    this.history = pushLevel(this.history, amplitude(level.rms));
    this.detailOverride = 'Recording';
    return true;
  }

  // The 300 ms meter watch.
  watchMeter(): void {
    if (this.snapshot?.state !== 'capturing') return;
    if (meterOff(this.clock.now(), this.lastLevelAt, this.captureStart)) {
      this.history = [];
      this.meterIsOff = true;
      this.detailOverride = 'Recording · meter unavailable';
    }
  }

  bars(): number[] {
    return barHeights(this.history, this.preferences.scale);
  }

  takePreferences(value: unknown): void {
    this.preferences = readPreferences(value);
    this.scheduleDismiss();
  }

  takeNotice(value: unknown): boolean {
    const n = readNotice(value);
    if (!n) return false;
    if (n.session !== undefined && n.session !== this.snapshot?.session_id) return false;
    this.noticeTimer.cancel();
    this.notice = { text: n.text, detail: n.detail, done: n.done, session: n.session, timed: n.timed };
    if (n.timed) this.noticeTimer.set(n.ms, () => this.endNotice());
    return true;
  }

  endNotice(): void {
    this.noticeTimer.cancel();
    if (this.notice === undefined) return;
    this.notice = undefined;
    this.effects.changed?.();
  }

  // The panel sync: its parts through the same handlers, then "alive" after two frames.
  takeSync(value: unknown, handlers: { preferences(p: unknown): void; theme(t: unknown): void; waiting(w: unknown): void }): void {
    const sync = isRecord(value) ? value : {};
    if (sync.preferences != null) handlers.preferences(sync.preferences);
    if (sync.theme != null) handlers.theme(sync.theme);
    if (sync.snapshot != null) this.takeSnapshot(sync.snapshot, 'sync');
    handlers.waiting(sync.waiting);
    const nonce = sync.nonce;
    afterTwoFrames(this.frames, () => {
      void this.effects.send('alive', { nonce }).catch(() => {});
    });
  }

  // What a control or the timer sends; a failure points the user to the tray.
  act(action: string): void {
    const s = this.snapshot;
    void this.effects.send(action, { epoch: s?.epoch, revision: s?.revision }).catch(() => {
      this.detailOverride = TRAY_FALLBACK;
      this.effects.changed?.();
    });
  }

  detail(): string {
    if (this.notice) return this.notice.detail;
    return this.detailOverride ?? texts(this.snapshot).detail;
  }

  private scheduleDismiss(): void {
    this.dismissTimer.cancel();
    const s = this.snapshot;
    if (s?.state === 'saved' && this.preferences.auto_dismiss)
      this.dismissTimer.set(this.preferences.completion_hold_ms, () => this.act('dismiss'));
  }
}
