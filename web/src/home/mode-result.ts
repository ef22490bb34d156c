// The mode result of each saved dictation's successful job, read from the live-processing route:
// at most four requests at a time, results published in batches at most every 100 ms, a new pass
// 1,000 ms after one that left results unfinished. A result that cannot change again is never asked
// for again; a job whose request failed three times waits for `reload`. Runs on the page's event
// loop; time comes from the injected clock.
import { isRecord } from '../bridge/api';
import type { Clock, TimerHandle } from '../core/clock';

export type ModeStatus = 'loading' | 'pending' | 'none' | 'succeeded' | 'failed' | 'unavailable';

export interface ModeProfileRef {
  id: string;
  name: string;
  kind: string;
  revision: number | null;
  text_model: { provider: string; model: string } | null;
}

export interface ModeAttempt {
  id: string;
  profile: ModeProfileRef;
  state: 'pending' | 'succeeded' | 'failed';
  text: string | null;
  error: string | null;
  diagnostics: Record<string, unknown>;
}

export interface DeliveryReceipt {
  pasted: boolean;
  copied: boolean;
  app: string | null;
  original_used: boolean;
  attempt_id: string | null;
}

export interface ModeResult {
  status: ModeStatus;
  attempt: ModeAttempt | null;
  delivery: DeliveryReceipt | null;
  // The dictionary-corrected transcript, read once the job is known to have no mode text: what was
  // pasted then, so what the history shows and copies.
  corrected: string | null;
}

export const LOADING_RESULT: ModeResult = { status: 'loading', attempt: null, delivery: null, corrected: null };
export const UNAVAILABLE_RESULT: ModeResult = { status: 'unavailable', attempt: null, delivery: null, corrected: null };

const FINAL: readonly ModeStatus[] = ['none', 'succeeded', 'failed'];
export const MAX_IN_FLIGHT = 4;
export const PUBLISH_EVERY_MS = 100;
export const PASS_EVERY_MS = 1000;
export const FAILURES_BEFORE_FINAL = 3;

export function isFinal(result: ModeResult): boolean {
  return FINAL.includes(result.status);
}

export function processedText(result: ModeResult): string | null {
  return result.attempt?.state === 'succeeded' ? result.attempt.text : null;
}

function selection(value: unknown): { provider: string; model: string } | null {
  if (!isRecord(value) || typeof value.provider !== 'string' || typeof value.model !== 'string') return null;
  return { provider: value.provider, model: value.model };
}

export function readProfile(value: unknown): ModeProfileRef {
  const p = isRecord(value) ? value : {};
  return {
    id: typeof p.id === 'string' ? p.id : '',
    name: typeof p.name === 'string' ? p.name : '',
    kind: typeof p.kind === 'string' ? p.kind : 'regular',
    revision: typeof p.revision === 'number' ? p.revision : null,
    text_model: selection(p.text_model),
  };
}

export function readAttempt(value: unknown): ModeAttempt | null {
  if (!isRecord(value) || typeof value.id !== 'string' || !isRecord(value.state)) return null;
  const state = value.state.state;
  if (state !== 'pending' && state !== 'succeeded' && state !== 'failed') return null;
  const error = isRecord(value.state.error) && typeof value.state.error.message === 'string' ? value.state.error.message : null;
  return {
    id: value.id,
    profile: readProfile(value.profile),
    state,
    text: state === 'succeeded' && typeof value.state.text === 'string' ? value.state.text : null,
    error: state === 'failed' ? (error ?? '') : null,
    diagnostics: isRecord(value.diagnostics) ? value.diagnostics : {},
  };
}

export function readReceipt(value: unknown): DeliveryReceipt | null {
  if (!isRecord(value)) return null;
  return {
    pasted: value.pasted === true,
    copied: value.copied === true,
    app: typeof value.app === 'string' && value.app !== '' ? value.app : null,
    original_used: value.original_used === true,
    attempt_id: typeof value.attempt_id === 'string' ? value.attempt_id : null,
  };
}

// The route's answer as a mode result: the attempt chosen for delivery, else the newest one.
export function readModeResult(data: unknown): ModeResult {
  const body = isRecord(data) ? data : {};
  const attempt = readAttempt(body.selected_attempt) ?? readAttempt(body.attempt);
  const status: ModeStatus = attempt !== null ? attempt.state : body.bound === true ? 'pending' : 'none';
  return { status, attempt, delivery: readReceipt(body.delivery), corrected: null };
}

// The text a dictation stands for: the mode's text, else the corrected transcript; null when
// neither is known yet (the raw transcript is then the one to show).
export function resultText(result: ModeResult): string | null {
  return processedText(result) ?? result.corrected;
}

export type FetchLive = (jobId: string, signal: AbortSignal) => Promise<unknown>;
export type FetchCorrected = (jobId: string, signal: AbortSignal) => Promise<string>;

export class ModeResultPoller {
  private ids: string[] = [];
  private results = new Map<string, ModeResult>();
  private failures = new Map<string, number>();
  // Final results to read once more: something was written beside them since (a delivery receipt).
  private stale = new Set<string>();
  private generation = 0;
  private abort = new AbortController();
  private passTimer: TimerHandle | null = null;
  private publishTimer: TimerHandle | null = null;
  private dirty = false;

  constructor(
    private readonly fetchLive: FetchLive,
    private readonly clock: Clock,
    private readonly publish: (results: ReadonlyMap<string, ModeResult>) => void,
    private readonly fetchCorrected: FetchCorrected | null = null,
  ) {}

  current(): ReadonlyMap<string, ModeResult> {
    return this.results;
  }

  // The job ids of the rows; a changed set aborts what runs and starts a pass over what is left.
  setIds(ids: readonly string[]): void {
    const unique = [...new Set(ids)];
    if (unique.length === this.ids.length && unique.every((id, i) => id === this.ids[i])) return;
    this.ids = unique;
    const keep = new Set(unique);
    const kept = new Map([...this.results].filter(([id]) => keep.has(id)));
    if (kept.size !== this.results.size) {
      this.results = kept;
      this.schedulePublish();
    }
    for (const id of [...this.failures.keys()]) if (!keep.has(id)) this.failures.delete(id);
    for (const id of [...this.stale]) if (!keep.has(id)) this.stale.delete(id);
    this.restart();
  }

  // Reads one job's result again although it was final, keeping what is shown until the answer.
  refresh(id: string): void {
    if (!this.ids.includes(id)) return;
    this.stale.add(id);
    this.failures.delete(id);
    this.restart();
  }

  reload(): void {
    this.results = new Map();
    this.failures = new Map();
    this.schedulePublish();
    this.restart();
  }

  dispose(): void {
    this.generation++;
    this.abort.abort();
    this.clearTimers();
  }

  private restart(): void {
    this.generation++;
    this.abort.abort();
    this.abort = new AbortController();
    if (this.passTimer !== null) this.clock.clearTimeout(this.passTimer);
    this.passTimer = null;
    void this.pass(this.generation, this.abort.signal);
  }

  private open(id: string): boolean {
    if (this.stale.has(id)) return true;
    const result = this.results.get(id);
    if (result !== undefined && isFinal(result) && !this.wantsCorrected(result)) return false;
    return (this.failures.get(id) ?? 0) < FAILURES_BEFORE_FINAL;
  }

  // A final result without mode text still needs its corrected transcript.
  private wantsCorrected(result: ModeResult): boolean {
    return this.fetchCorrected !== null && isFinal(result) && processedText(result) === null && result.corrected === null;
  }

  private async pass(generation: number, signal: AbortSignal): Promise<void> {
    const queue = this.ids.filter((id) => this.open(id));
    if (queue.length === 0) return;
    const worker = async () => {
      for (let id = queue.shift(); id !== undefined; id = queue.shift()) {
        let result: ModeResult;
        try {
          result = readModeResult(await this.fetchLive(id, signal));
          this.stale.delete(id);
          const corrected = this.results.get(id)?.corrected ?? null;
          if (corrected !== null && processedText(result) === null) result = { ...result, corrected };
          if (this.fetchCorrected !== null && this.wantsCorrected(result)) {
            try {
              result = { ...result, corrected: await this.fetchCorrected(id, signal) };
            } catch {
              // The mode result stands; the corrected text is asked for again with the next pass.
              if (generation !== this.generation) return;
              this.failures.set(id, (this.failures.get(id) ?? 0) + 1);
              this.store(id, result);
              continue;
            }
          }
          this.failures.delete(id);
        } catch {
          if (generation !== this.generation) return;
          // A second reading that fails leaves the final result it was to refresh.
          const shown = this.results.get(id);
          if (this.stale.delete(id) && shown !== undefined && isFinal(shown)) continue;
          this.failures.set(id, (this.failures.get(id) ?? 0) + 1);
          result = UNAVAILABLE_RESULT;
        }
        if (generation !== this.generation) return;
        this.store(id, result);
      }
    };
    await Promise.all(Array.from({ length: Math.min(MAX_IN_FLIGHT, queue.length) }, worker));
    if (generation !== this.generation) return;
    if (this.ids.some((id) => this.open(id))) {
      this.passTimer = this.clock.setTimeout(() => {
        this.passTimer = null;
        if (generation === this.generation) void this.pass(generation, signal);
      }, PASS_EVERY_MS);
    }
  }

  private store(id: string, result: ModeResult): void {
    const before = this.results.get(id);
    if (before !== undefined && JSON.stringify(before) === JSON.stringify(result)) return;
    this.results = new Map(this.results).set(id, result);
    this.schedulePublish();
  }

  private schedulePublish(): void {
    this.dirty = true;
    if (this.publishTimer === null) {
      this.publishTimer = this.clock.setTimeout(() => {
        this.publishTimer = null;
        if (!this.dirty) return;
        this.dirty = false;
        this.publish(this.results);
      }, PUBLISH_EVERY_MS);
    }
  }

  private clearTimers(): void {
    if (this.passTimer !== null) this.clock.clearTimeout(this.passTimer);
    if (this.publishTimer !== null) this.clock.clearTimeout(this.publishTimer);
    this.passTimer = null;
    this.publishTimer = null;
  }
}
