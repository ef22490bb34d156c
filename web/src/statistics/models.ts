// The engines' figures: reliability and speed of the speech models, and the Super mode's text
// models with their hosts and the suggestions drawn from them. Pure; the caller passes the period's
// recordings, their jobs and the attempts `processingHistory` loaded.
import type { Job } from '../jobs/job';
import type { ModelRef, ProcessingAttempt } from './attempts';
import {
  dayNumber,
  isValid,
  jobSelection,
  jobTime,
  jobsOfRecording,
  latestSuccessfulJob,
  median,
  p90,
  uniqueById,
  type ChartDay,
  type Saved,
  type StatRecording,
} from './figures';

export const SLOW_MS = 2500;

export function periodJobs(list: readonly StatRecording[], saved: Saved): Job[] {
  return list.flatMap((r) => jobsOfRecording(saved.get(r.id)));
}

export function succeededJobIds(list: readonly StatRecording[], saved: Saved): string[] {
  return [...new Set(periodJobs(list, saved).filter((j) => j.status.state === 'succeeded').map((j) => j.id))];
}

export function successRate(succeeded: number, failed: number): number | null {
  return succeeded + failed > 0 ? Math.round((succeeded / (succeeded + failed)) * 100) : null;
}

export interface Reliability {
  succeeded: number;
  failed: number;
  inProgress: number;
  rate: number | null;
  transcribed: number;
  recordings: number;
}

export function reliability(list: readonly StatRecording[], saved: Saved): Reliability {
  let succeeded = 0;
  let failed = 0;
  let inProgress = 0;
  for (const job of periodJobs(list, saved)) {
    if (job.status.state === 'succeeded') succeeded += 1;
    else if (job.status.state === 'failed') failed += 1;
    else inProgress += 1;
  }
  const transcribed = list.filter((r) => latestSuccessfulJob(saved.get(r.id)) !== null).length;
  return { succeeded, failed, inProgress, rate: successRate(succeeded, failed), transcribed, recordings: list.length };
}

export interface SpeechModelGroup {
  key: string;
  selection: ModelRef | null;
  jobs: number;
  median: number | null;
  p90: number | null;
  rate: number | null;
}

const byCountThenKey = <T extends { key: string }>(count: (t: T) => number) => (a: T, b: T) =>
  count(b) - count(a) || (a.key < b.key ? -1 : a.key > b.key ? 1 : 0);

export function speechModelGroups(list: readonly StatRecording[], saved: Saved): SpeechModelGroup[] {
  const groups = new Map<string, { selection: ModelRef | null; jobs: number; succeeded: number; failed: number; times: number[] }>();
  for (const job of periodJobs(list, saved)) {
    const selection = jobSelection(job);
    const key = selection === null ? '' : `${selection.provider}/${selection.model}`;
    const g = groups.get(key) ?? { selection, jobs: 0, succeeded: 0, failed: 0, times: [] };
    g.jobs += 1;
    if (job.status.state === 'succeeded') {
      g.succeeded += 1;
      const t = jobTime(job);
      if (t !== null) g.times.push(t);
    } else if (job.status.state === 'failed') {
      g.failed += 1;
    }
    groups.set(key, g);
  }
  return [...groups.entries()]
    .map(([key, g]) => ({ key, selection: g.selection, jobs: g.jobs, median: median(g.times), p90: p90(g.times), rate: successRate(g.succeeded, g.failed) }))
    .sort(byCountThenKey((g) => g.jobs));
}

// ---- Super polishing -----------------------------------------------------------------------

export const modelKey = (model: ModelRef | null | undefined): string => (model ? `${model.provider}/${model.model}` : '');

// The Super attempts of the period's succeeded jobs, each once.
export function superAttempts(jobIds: readonly string[], attempts: ReadonlyMap<string, readonly ProcessingAttempt[]>): ProcessingAttempt[] {
  const all = jobIds.flatMap((id) => attempts.get(id) ?? []);
  return uniqueById(all).filter((a) => a.profile.kind === 'super');
}

export function isSuccessfulEdit(a: ProcessingAttempt): boolean {
  return a.state === 'succeeded' && a.diagnostics?.original_used !== true;
}

export function modelThatRan(a: ProcessingAttempt): ModelRef | null {
  const d = a.diagnostics;
  if (d?.selected_model) return d.selected_model;
  if (d?.fallback_used === true) return a.profile.fallback_model;
  return a.profile.text_model;
}

export interface ModelCall {
  model: ModelRef | null;
  state: string;
  time: number | null;
}

export function modelCalls(a: ProcessingAttempt): ModelCall[] {
  const d = a.diagnostics;
  const reused = d?.reused_draft === true;
  if (d && d.model_attempts.length > 0) {
    return d.model_attempts.map((c) => ({
      model: c.selection,
      state: c.state,
      time: c.state === 'succeeded' && isValid(c.elapsed_ms) && !reused ? c.elapsed_ms : null,
    }));
  }
  const original = d?.original_used === true;
  const time = a.state === 'succeeded' && isValid(d?.processing_ms) && !original && !reused ? d!.processing_ms! : null;
  return [{ model: modelThatRan(a), state: original ? 'failed' : a.state, time }];
}

export interface Host {
  name: string;
  edits: number;
  median: number;
}

// Edits that ran on their model without a reused draft or the original, by the host that served them.
export function hostsOf(attempts: readonly ProcessingAttempt[], key: string): Host[] {
  const byHost = new Map<string, number[]>();
  for (const a of attempts) {
    const d = a.diagnostics;
    if (!isSuccessfulEdit(a) || modelKey(modelThatRan(a)) !== key || d === null) continue;
    if (d.reused_draft === true || !isValid(d.processing_ms)) continue;
    const name = d.served_by ?? '';
    if (name === '') continue;
    const times = byHost.get(name);
    if (times === undefined) byHost.set(name, [d.processing_ms]);
    else times.push(d.processing_ms);
  }
  return [...byHost.entries()]
    .map(([name, times]) => ({ name, edits: times.length, median: median(times)! }))
    .sort((a, b) => b.edits - a.edits || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
}

export interface TextModelGroup {
  key: string;
  model: ModelRef | null;
  calls: number;
  succeeded: number;
  failed: number;
  times: number[];
  median: number | null;
  p90: number | null;
  rate: number | null;
  // 1 to 4: the first three groups have a colour each, every later group shares the fourth.
  series: number;
  hosts: Host[];
}

export function textModelGroups(attempts: readonly ProcessingAttempt[]): TextModelGroup[] {
  const groups = new Map<string, { model: ModelRef | null; calls: number; succeeded: number; failed: number; times: number[] }>();
  for (const a of attempts) {
    for (const call of modelCalls(a)) {
      const key = modelKey(call.model);
      const g = groups.get(key) ?? { model: call.model, calls: 0, succeeded: 0, failed: 0, times: [] };
      g.calls += 1;
      if (call.state === 'succeeded') g.succeeded += 1;
      else if (call.state === 'failed' || call.state === 'timed_out') g.failed += 1;
      if (call.time !== null) g.times.push(call.time);
      groups.set(key, g);
    }
  }
  return [...groups.entries()]
    .map(([key, g]) => ({ key, ...g, median: median(g.times), p90: p90(g.times), rate: successRate(g.succeeded, g.failed), series: 0, hosts: hostsOf(attempts, key) }))
    .sort(byCountThenKey((g) => g.calls))
    .map((g, i) => ({ ...g, series: Math.min(i, 3) + 1 }));
}

export function textScale(groups: readonly TextModelGroup[]): number {
  const top = Math.max(0, ...groups.map((g) => g.p90 ?? 0)) * 1.1;
  return Math.min(10_000, Math.max(3200, top));
}

// A time's place on the track, as a share of the scale and at most the whole track.
export const trackShare = (ms: number, scale: number): number => Math.min(1, ms / scale);

export interface Suggestion {
  kind: 'hosts' | 'slow-tail' | 'fallback';
  text: string;
}

export function suggestions(
  groups: readonly TextModelGroup[],
  attempts: readonly ProcessingAttempt[],
  format: (ms: number) => string,
): Suggestion[] {
  const out: Suggestion[] = [];
  for (const g of groups) {
    if (g.model === null) continue;
    const id = g.model.model;
    const hosts = g.hosts.filter((h) => h.edits >= 3).sort((a, b) => a.median - b.median);
    if (hosts.length >= 2) {
      const fast = hosts[0]!;
      const slow = hosts[hosts.length - 1]!;
      if (slow.median >= 1.5 * fast.median) {
        out.push({
          kind: 'hosts',
          text: `${id} took ${format(slow.median)} on ${slow.name} and ${format(fast.median)} on ${fast.name}. In Manage custom models you can pin ${fast.name} or avoid ${slow.name}.`,
        });
      }
    }
    const own = attempts.filter((a) => modelKey(a.profile.text_model) === g.key);
    const fallbacks = own.filter((a) => a.diagnostics?.fallback_used === true).length;
    if (g.p90 !== null && g.p90 > SLOW_MS && g.times.length >= 5 && fallbacks === 0) {
      out.push({
        kind: 'slow-tail',
        text: `One in ten ${id} edits took over ${format(g.p90)}. A fallback model for this mode would answer while a slow one is still working.`,
      });
    }
    if (fallbacks > 0 && fallbacks >= Math.max(3, g.calls / 5)) {
      out.push({
        kind: 'fallback',
        text: `${id} needed its fallback in ${fallbacks} of ${own.length} edits. Consider making the fallback the mode's model.`,
      });
    }
  }
  return out.slice(0, 3);
}

export interface SuperFacts {
  successfulEdits: number;
  originalUsed: number;
  failed: number;
  pending: number;
  reused: number;
  editsWithDiagnostics: number;
  inputTokens: number | null;
  outputTokens: number | null;
  editsWithUsage: number;
  originalDelivered: { pasted: number; copied: number; typicalMs: number | null } | null;
}

export function superFacts(attempts: readonly ProcessingAttempt[]): SuperFacts {
  const edits = attempts.filter(isSuccessfulEdit);
  const original = attempts.filter((a) => a.diagnostics?.original_used === true);
  const withDiagnostics = edits.filter((a) => a.diagnostics !== null);
  let input: number | null = null;
  let output: number | null = null;
  let usage = 0;
  for (const a of edits) {
    const i = a.diagnostics?.input_tokens;
    const o = a.diagnostics?.output_tokens;
    if (isValid(i)) input = (input ?? 0) + i;
    if (isValid(o)) output = (output ?? 0) + o;
    if (isValid(i) || isValid(o)) usage += 1;
  }
  const delivered = original.filter((a) => a.diagnostics?.delivery !== undefined);
  return {
    successfulEdits: edits.length,
    originalUsed: original.length,
    failed: attempts.filter((a) => a.state === 'failed' || a.state === 'timed_out').length,
    pending: attempts.filter((a) => a.state === 'pending').length,
    reused: withDiagnostics.filter((a) => a.diagnostics!.reused_draft === true).length,
    editsWithDiagnostics: withDiagnostics.length,
    inputTokens: input,
    outputTokens: output,
    editsWithUsage: usage,
    originalDelivered:
      delivered.length === 0
        ? null
        : {
            pasted: delivered.filter((a) => a.diagnostics!.delivery!.pasted === true).length,
            copied: delivered.filter((a) => a.diagnostics!.delivery!.pasted !== true && a.diagnostics!.delivery!.copied === true).length,
            typicalMs: median(delivered.map((a) => a.diagnostics!.delivery!.stop_to_delivery_ms)),
          },
  };
}

// Share of transcribed recordings whose jobs had a successful Super edit, or null without edits.
export function polishedShare(attempts: readonly ProcessingAttempt[], transcribed: number): number | null {
  const jobs = new Set(attempts.filter(isSuccessfulEdit).map((a) => a.job_id));
  if (jobs.size === 0 || transcribed === 0) return null;
  return Math.round((jobs.size / transcribed) * 100);
}

export interface ModelColumn {
  date: Date;
  total: number;
  // Per group key, in group order; groups without calls that day are left out.
  counts: { key: string; series: number; count: number }[];
  height: number;
}

export function dailyModelColumns(
  days: readonly ChartDay[],
  list: readonly StatRecording[],
  saved: Saved,
  attempts: readonly ProcessingAttempt[],
  groups: readonly TextModelGroup[],
): ModelColumn[] {
  const dayOfJob = new Map<string, number>();
  for (const r of list) for (const job of jobsOfRecording(saved.get(r.id))) dayOfJob.set(job.id, dayNumber(r.createdAt));
  const perDay = new Map<number, Map<string, number>>();
  for (const a of attempts) {
    const day = dayOfJob.get(a.job_id);
    if (day === undefined) continue;
    const counts = perDay.get(day) ?? new Map<string, number>();
    for (const call of modelCalls(a)) counts.set(modelKey(call.model), (counts.get(modelKey(call.model)) ?? 0) + 1);
    perDay.set(day, counts);
  }
  const columns = days.map((d) => {
    const counts = perDay.get(dayNumber(d.date)) ?? new Map<string, number>();
    const list = groups.filter((g) => (counts.get(g.key) ?? 0) > 0).map((g) => ({ key: g.key, series: g.series, count: counts.get(g.key)! }));
    return { date: d.date, total: list.reduce((s, c) => s + c.count, 0), counts: list, height: 0 };
  });
  const largest = Math.max(1, ...columns.map((c) => c.total));
  return columns.map((c) => ({ ...c, height: c.total / largest }));
}
