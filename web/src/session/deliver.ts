// The default delivery of a succeeded job: the mode's text (through the shell's prepare_delivery,
// else the live processing record, else the dictionary-processed or raw transcript) pasted by the
// shell. Each job is delivered at most once per page life.
import { apiRequest, isRecord } from '../bridge/api';
import type { DeliveryOutcome } from '../bridge/ipc.generated';
import { rawText, type Job } from '../jobs/job';
import { systemClock, type Clock } from '../core/clock';
import { nativeLink, type NativeLink } from '../core/link';

export type { DeliveryOutcome };

export type DeliverFn = (job: Job, wanted: () => boolean) => Promise<DeliveryOutcome>;

export const NO_SPEECH = 'No speech detected.';
export const DISCARDED = 'The dictation was discarded before its text was inserted.';
export const DELIVERY_FAILED = 'Text delivery failed. Copy your saved transcript from history.';
export const PROCESSING_INCOMPLETE = 'Mode processing is incomplete. Your original transcript is saved; check processing history.';
const POLL_MS = 250;
const POLL_LIMIT_MS = 930_000;

const outcome = (message: string): DeliveryOutcome => ({ copied: false, pasted: false, message });

export interface DeliveryDeps {
  link?: NativeLink;
  clock?: Clock;
  request?: (path: string) => Promise<unknown>;
}

export function createDeliverJob(deps: DeliveryDeps = {}): DeliverFn {
  const link = deps.link ?? nativeLink;
  const clock = deps.clock ?? systemClock;
  const request = deps.request ?? ((path: string) => apiRequest(path));
  const deliveries = new Map<string, Promise<DeliveryOutcome>>();
  const wait = (ms: number) => new Promise<void>((done) => clock.setTimeout(done, ms));

  // The mode's text from the live processing record, or a finished outcome when nothing is to be sent.
  async function pollProcessing(job: Job): Promise<string | DeliveryOutcome | null> {
    const started = clock.now();
    for (;;) {
      const live = await request(`/api/v1/jobs/${encodeURIComponent(job.id)}/live-processing`);
      if (!isRecord(live) || live.bound !== true) return null;
      const attempt = live.attempt;
      if (isRecord(attempt) && isRecord(attempt.state)) {
        const state = attempt.state;
        if (state.state === 'succeeded' && typeof state.text === 'string') return state.text;
        if (state.state === 'failed') {
          const error = isRecord(state.error) && typeof state.error.message === 'string' ? state.error.message : '';
          return outcome(`Mode processing failed: ${error} The original is saved.`);
        }
      }
      if (clock.now() - started + POLL_MS > POLL_LIMIT_MS) return outcome(PROCESSING_INCOMPLETE);
      await wait(POLL_MS);
    }
  }

  async function run(job: Job, raw: string, wanted: () => boolean): Promise<DeliveryOutcome> {
    let text: string | null = null;
    let notice: string | null = null;
    let originalUsed = false;
    let prepared: unknown = null;
    try {
      prepared = await link.invoke('prepare_delivery', { jobId: job.id });
    } catch {
      prepared = null;
    }
    if (typeof prepared === 'string') {
      text = prepared;
    } else if (isRecord(prepared) && typeof prepared.text === 'string') {
      text = prepared.text;
      notice = typeof prepared.notice === 'string' && prepared.notice !== '' ? prepared.notice : null;
      originalUsed = prepared.original_used === true;
    } else {
      const polled = await pollProcessing(job);
      if (polled !== null && typeof polled !== 'string') return polled;
      text = polled;
      if (text === null) {
        try {
          const processed = await request(`/api/v1/jobs/${encodeURIComponent(job.id)}/processed`);
          if (isRecord(processed) && typeof processed.text === 'string') text = processed.text;
        } catch {
          // The raw transcript is still right to send.
        }
      }
      text ??= raw;
    }
    if (!wanted()) return outcome(DISCARDED);
    if (text.trim() === '') return outcome(NO_SPEECH);
    let delivered: DeliveryOutcome;
    try {
      delivered = await link.invoke('deliver_transcript', { sessionId: job.request.recording_id, jobId: job.id, text });
    } catch (error) {
      return outcome(typeof error === 'string' ? error : DELIVERY_FAILED);
    }
    if (notice !== null && (delivered.pasted || delivered.copied)) {
      const lead = originalUsed ? (delivered.pasted ? 'Original inserted' : 'Original copied') : delivered.pasted ? 'Inserted' : 'Copied';
      delivered.message = `${lead} — ${notice}`;
    }
    return delivered;
  }

  return (job, wanted) => {
    if (job.status.state !== 'succeeded') return Promise.resolve(outcome(''));
    const known = deliveries.get(job.id);
    if (known !== undefined) return known;
    const raw = rawText(job) ?? '';
    if (raw.trim() === '') return Promise.resolve(outcome(wanted() ? NO_SPEECH : DISCARDED));
    const running = run(job, raw, wanted);
    deliveries.set(job.id, running);
    return running;
  };
}
