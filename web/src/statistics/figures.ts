// The Statistics tab's figures, computed from the recordings and their jobs with no React and no
// clock of its own: every function that needs "now" or local days takes the time, and local days
// follow the process's time zone, so a period starts at local midnight also across a clock change.
import { isRecord } from '../bridge/api';
import type { Job } from '../jobs/job';
import { rawText } from '../jobs/job';
import { countWords } from '../text/words';

export type Period = '7' | '30' | 'all';
export type RecordingLanguage = 'en' | 'he' | 'mixed';

export interface StatRecording {
  id: string;
  createdAt: Date;
  duration?: number | null;
  language: RecordingLanguage;
}

// A recording's entry of the job tracker: the current job and the earlier ones.
export interface SavedJobs {
  job?: Job;
  history: readonly Job[];
}

export type Saved = ReadonlyMap<string, SavedJobs>;

// A measurement counts only when it is a finite number of at least 0; anything else is skipped.
export function isValid(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value) && value >= 0;
}

export function formatDuration(ms: unknown): string {
  if (!isValid(ms)) return '—';
  if (ms < 1000) return `${Math.round(ms)} ms`;
  if (ms < 60_000) return `${(ms / 1000).toFixed(1)} s`;
  const s = Math.round(ms / 1000);
  return `${Math.floor(s / 60)}m ${s % 60}s`;
}

export function formatSpan(ms: unknown): string {
  if (!isValid(ms) || ms === 0) return '0 min';
  if (ms < 60_000) return `${Math.max(1, Math.round(ms / 1000))} s`;
  const m = Math.round(ms / 60_000);
  if (m < 60) return `${m} min`;
  const h = Math.floor(m / 60);
  const r = m % 60;
  return r === 0 ? `${h} h` : `${h} h ${r} min`;
}

// Nearest rank: the median of 4 values is the second, "90% within" of 10 values the ninth.
export function percentile(values: readonly unknown[], q: number): number | null {
  const sorted = values.filter(isValid).sort((a, b) => a - b);
  if (sorted.length === 0) return null;
  return sorted[Math.max(0, Math.ceil(sorted.length * q) - 1)]!;
}

export const median = (values: readonly unknown[]): number | null => percentile(values, 0.5);
export const p90 = (values: readonly unknown[]): number | null => percentile(values, 0.9);

// Per cent change, or nothing when there is nothing to compare against.
export function change(current: number | null | undefined, previous: number | null | undefined): number | null {
  if (current === null || current === undefined || previous === null || previous === undefined) return null;
  if (!(previous > 0)) return null;
  return Math.round(((current - previous) / previous) * 100);
}

export function uniqueById<T extends { id: string }>(items: readonly T[]): T[] {
  const seen = new Set<string>();
  const out: T[] = [];
  for (const item of items) {
    if (seen.has(item.id)) continue;
    seen.add(item.id);
    out.push(item);
  }
  return out;
}

// ---- Jobs of a recording -------------------------------------------------------------------

// The job tracker replaces an entry when its jobs change and never edits one, so what is derived
// from an entry is kept per entry object: the tab asks for it from most of its figures.
const latestOfEntry = new WeakMap<SavedJobs, Job | null>();
const jobsOfEntry = new WeakMap<SavedJobs, Job[]>();

export function latestSuccessfulJob(entry: SavedJobs | undefined): Job | null {
  if (entry === undefined) return null;
  const held = latestOfEntry.get(entry);
  if (held !== undefined) return held;
  let best: Job | null = null;
  for (const job of [...entry.history, ...(entry.job ? [entry.job] : [])]) {
    if (job.status.state !== 'succeeded') continue;
    if (
      best === null ||
      job.created_at_ms > best.created_at_ms ||
      (job.created_at_ms === best.created_at_ms && job.updated_at_ms > best.updated_at_ms)
    ) {
      best = job;
    }
  }
  latestOfEntry.set(entry, best);
  return best;
}

// A job's transcript does not change under the same record, and every figure asks for its words.
const wordsOfJob = new WeakMap<Job, number>();

// Words are counted once per recording, from its newest successful job.
export function recordingWords(entry: SavedJobs | undefined): number {
  const job = latestSuccessfulJob(entry);
  if (job === null) return 0;
  let words = wordsOfJob.get(job);
  if (words === undefined) {
    const text = rawText(job);
    words = text === null ? 0 : countWords(text);
    wordsOfJob.set(job, words);
  }
  return words;
}

// Every job of a recording once (the later copy of a repeated id), newest first.
export function jobsOfRecording(entry: SavedJobs | undefined): Job[] {
  if (entry === undefined) return [];
  const held = jobsOfEntry.get(entry);
  if (held !== undefined) return held;
  const byId = new Map<string, Job>();
  for (const job of [...entry.history, ...(entry.job ? [entry.job] : [])]) {
    const held = byId.get(job.id);
    if (held === undefined || job.updated_at_ms >= held.updated_at_ms) byId.set(job.id, job);
  }
  const jobs = [...byId.values()].sort((a, b) => b.created_at_ms - a.created_at_ms || b.updated_at_ms - a.updated_at_ms);
  jobsOfEntry.set(entry, jobs);
  return jobs;
}

export function cleanupState(job: Job): string | null {
  const result = job.status.result;
  if (!isRecord(result) || !isRecord(result.cleanup)) return null;
  return typeof result.cleanup.state === 'string' ? result.cleanup.state : null;
}

// Submission to completion. A succeeded job with a cleanup pass keeps no separate transcription
// time, so it gives none rather than a figure that mixes the two.
export function jobTime(job: Job): number | null {
  const state = job.status.state;
  if (state !== 'succeeded' && state !== 'failed') return null;
  if (state === 'succeeded' && cleanupState(job) !== 'off') return null;
  if (!isValid(job.created_at_ms) || !isValid(job.updated_at_ms) || job.updated_at_ms < job.created_at_ms) return null;
  return job.updated_at_ms - job.created_at_ms;
}

export function jobSelection(job: Job): { provider: string; model: string } | null {
  const options = job.request.options;
  const selection = isRecord(options) ? options.selection : undefined;
  if (!isRecord(selection) || typeof selection.provider !== 'string' || typeof selection.model !== 'string') return null;
  return { provider: selection.provider, model: selection.model };
}

// ---- Local days and periods ----------------------------------------------------------------

export function localMidnight(date: Date, addDays = 0): Date {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate() + addDays);
}

// Reading a date's local fields costs a time-zone lookup each; recording dates are never changed
// after they are made, so their day numbers are kept per date object.
const dayOfDate = new WeakMap<Date, number>();

// A day's number that steps by one per calendar day whatever the clock did that day.
export function dayNumber(date: Date): number {
  let day = dayOfDate.get(date);
  if (day === undefined) {
    day = Math.round(Date.UTC(date.getFullYear(), date.getMonth(), date.getDate()) / 86_400_000);
    dayOfDate.set(date, day);
  }
  return day;
}

export function periodDays(period: Period): number | null {
  return period === 'all' ? null : Number(period);
}

export function periodStart(period: Period, now: Date): Date | null {
  const n = periodDays(period);
  return n === null ? null : localMidnight(now, -(n - 1));
}

export function periodText(period: Period): string {
  return period === '7' ? 'The last 7 days' : period === '30' ? 'The last 30 days' : 'All history';
}

export function comparisonText(period: Period): string | null {
  return period === 'all' ? null : `vs previous ${period} days`;
}

const newestFirst = (a: StatRecording, b: StatRecording) => b.createdAt.getTime() - a.createdAt.getTime();

export function periodRecordings(recordings: readonly StatRecording[], period: Period, now: Date): StatRecording[] {
  const start = periodStart(period, now);
  const list = uniqueById(recordings).filter((r) => start === null || r.createdAt.getTime() >= start.getTime());
  return list.sort(newestFirst);
}

export function previousRecordings(recordings: readonly StatRecording[], period: Period, now: Date): StatRecording[] | null {
  const n = periodDays(period);
  if (n === null) return null;
  const end = localMidnight(now, -(n - 1));
  const start = localMidnight(now, -(2 * n - 1));
  return uniqueById(recordings)
    .filter((r) => r.createdAt.getTime() >= start.getTime() && r.createdAt.getTime() < end.getTime())
    .sort(newestFirst);
}

// ---- Totals and tiles ----------------------------------------------------------------------

export interface Totals {
  recordings: number;
  transcribed: number;
  words: number;
  speakingMs: number;
  wordsPerMinute: number | null;
  // Summed valid durations of all the recordings, transcribed or not.
  durationMs: number;
}

export function totals(list: readonly StatRecording[], saved: Saved): Totals {
  let transcribed = 0;
  let words = 0;
  let timedWords = 0;
  let speakingMs = 0;
  let durationMs = 0;
  for (const r of list) {
    if (isValid(r.duration)) durationMs += r.duration;
    const entry = saved.get(r.id);
    if (latestSuccessfulJob(entry) === null) continue;
    transcribed += 1;
    const w = recordingWords(entry);
    words += w;
    if (isValid(r.duration) && r.duration > 0) {
      speakingMs += r.duration;
      timedWords += w;
    }
  }
  const wordsPerMinute = speakingMs > 0 ? Math.round((timedWords * 60_000) / speakingMs) : null;
  return { recordings: list.length, transcribed, words, speakingMs, wordsPerMinute, durationMs };
}

export function timeSavedMs(words: number, typingWpm: number | null, spokenMs: number): number {
  if (typingWpm === null || !(typingWpm > 0)) return 0;
  return Math.max(0, (words / typingWpm) * 60_000 - spokenMs);
}

// What a tile shows under its figure: the change against the previous period, or its note.
export function changeLine(percent: number | null, period: Period, note: string): string {
  const comparison = comparisonText(period);
  if (percent === null || comparison === null) return note;
  if (percent === 0) return `Same as ${comparison.replace(/^vs /, '')}`;
  return `${percent > 0 ? '▲' : '▼'} ${Math.abs(percent)}% ${comparison}`;
}

export const TYPING_WPM_KEY = 'quillo-typing-wpm';
export const DEFAULT_TYPING_WPM = 40;

export function readTypingWpm(stored: string | null): number {
  if (stored === null || stored.trim() === '') return DEFAULT_TYPING_WPM;
  const n = Number(stored);
  return Number.isFinite(n) && n >= 10 && n <= 200 ? n : DEFAULT_TYPING_WPM;
}

// ---- Charts --------------------------------------------------------------------------------

export const SPARK_WIDTH = 96;
export const SPARK_HEIGHT = 32;

export function sparklinePoints(values: readonly number[]): { x: number; y: number }[] | null {
  if (values.length < 2 || !values.some((v) => v > 0)) return null;
  const top = Math.max(1, ...values);
  return values.map((v, i) => ({
    x: (i * SPARK_WIDTH) / (values.length - 1),
    y: SPARK_HEIGHT - 3 - (v / top) * 26,
  }));
}

// The smallest of 1, 2, 2.5, 5 and 10 times the power of ten at or below the largest total that
// reaches it.
export function axisTop(largest: number): number {
  if (!(largest > 0)) return 1;
  let power = 10 ** Math.floor(Math.log10(largest));
  if (power * 10 <= largest) power *= 10;
  if (power > largest) power /= 10;
  for (const step of [1, 2, 2.5, 5, 10]) {
    if (step * power >= largest) return step * power;
  }
  return 10 * power;
}

export interface ChartDay {
  date: Date;
  words: number;
  dictations: number;
  durationMs: number;
}

export function chartDayCount(period: Period): number {
  return period === '7' ? 7 : 30;
}

export function chartDays(recordings: readonly StatRecording[], saved: Saved, period: Period, now: Date): ChartDay[] {
  const n = chartDayCount(period);
  const days: ChartDay[] = [];
  const index = new Map<number, ChartDay>();
  for (let i = n - 1; i >= 0; i -= 1) {
    const day: ChartDay = { date: localMidnight(now, -i), words: 0, dictations: 0, durationMs: 0 };
    days.push(day);
    index.set(dayNumber(day.date), day);
  }
  for (const r of uniqueById(recordings)) {
    const day = index.get(dayNumber(r.createdAt));
    if (day === undefined) continue;
    day.dictations += 1;
    day.words += recordingWords(saved.get(r.id));
    if (isValid(r.duration)) day.durationMs += r.duration;
  }
  return days;
}

// Which bars carry a label: all of them up to 7 days, else every fifth and the last.
export function barLabelled(index: number, count: number): boolean {
  return count <= 7 || (index + 1) % 5 === 0 || index === count - 1;
}

export interface LanguageShare {
  language: RecordingLanguage;
  words: number;
  share: number;
}

export function languageShares(list: readonly StatRecording[], saved: Saved): LanguageShare[] {
  const words = new Map<RecordingLanguage, number>();
  let all = 0;
  for (const r of list) {
    const w = recordingWords(saved.get(r.id));
    if (w === 0) continue;
    words.set(r.language, (words.get(r.language) ?? 0) + w);
    all += w;
  }
  return [...words.entries()]
    .map(([language, w]) => ({ language, words: w, share: Math.round((w / all) * 100) }))
    .sort((a, b) => b.words - a.words);
}

export function streaks(recordings: readonly StatRecording[], now: Date): { current: number; longest: number } {
  const days = new Set(recordings.map((r) => dayNumber(r.createdAt)));
  const today = dayNumber(now);
  let day = days.has(today) ? today : today - 1;
  let current = 0;
  while (days.has(day)) {
    current += 1;
    day -= 1;
  }
  let longest = 0;
  let run = 0;
  let last = Number.NaN;
  for (const d of [...days].sort((a, b) => a - b)) {
    run = d === last + 1 ? run + 1 : 1;
    longest = Math.max(longest, run);
    last = d;
  }
  return { current, longest };
}

// Words by local weekday (Monday first) and hour, with the busiest cell (the first one on ties).
export function hourGrid(list: readonly StatRecording[], saved: Saved): {
  cells: number[][];
  busiest: { weekday: number; hour: number; words: number } | null;
} {
  const cells = Array.from({ length: 7 }, () => new Array<number>(24).fill(0));
  for (const r of list) {
    const w = recordingWords(saved.get(r.id));
    cells[(r.createdAt.getDay() + 6) % 7]![r.createdAt.getHours()]! += w;
  }
  let busiest: { weekday: number; hour: number; words: number } | null = null;
  cells.forEach((row, weekday) =>
    row.forEach((words, hour) => {
      if (words > 0 && (busiest === null || words > busiest.words)) busiest = { weekday, hour, words };
    }),
  );
  return { cells, busiest };
}

// The mix of the accent into the hover colour for a cell, in per cent.
export function cellStrength(words: number, busiest: number): number {
  return busiest > 0 ? 14 + (words / busiest) * 86 : 0;
}

export interface Highlights {
  busiestDay: { date: Date; words: number; dictations: number } | null;
  longest: StatRecording | null;
}

export function highlights(list: readonly StatRecording[], saved: Saved): Highlights {
  const byDay = new Map<number, { date: Date; words: number; dictations: number }>();
  let longest: StatRecording | null = null;
  for (const r of list) {
    const key = dayNumber(r.createdAt);
    const day = byDay.get(key) ?? { date: localMidnight(r.createdAt), words: 0, dictations: 0 };
    day.words += recordingWords(saved.get(r.id));
    day.dictations += 1;
    byDay.set(key, day);
    if (isValid(r.duration)) {
      const held = longest?.duration;
      if (
        longest === null ||
        !isValid(held) ||
        r.duration > held ||
        (r.duration === held && r.createdAt.getTime() > longest.createdAt.getTime())
      ) {
        longest = r;
      }
    }
  }
  let busiestDay: Highlights['busiestDay'] = null;
  for (const day of byDay.values()) {
    if (day.words === 0) continue;
    if (
      busiestDay === null ||
      day.words > busiestDay.words ||
      (day.words === busiestDay.words &&
        (day.dictations > busiestDay.dictations ||
          (day.dictations === busiestDay.dictations && day.date.getTime() > busiestDay.date.getTime())))
    ) {
      busiestDay = day;
    }
  }
  return { busiestDay, longest };
}

// ---- The dictation table -------------------------------------------------------------------

export const TABLE_PAGE_SIZE = 15;

export function pageCount(rows: number): number {
  return Math.max(1, Math.ceil(rows / TABLE_PAGE_SIZE));
}

export interface TablePage {
  period: Period;
  page: number;
}

// The table's page: the first on a new period, else kept within the pages as the list changes.
export function tablePage(state: TablePage, period: Period, rows: number): TablePage {
  if (state.period !== period) return { period, page: 0 };
  return { period, page: Math.min(Math.max(0, state.page), pageCount(rows) - 1) };
}

export type RecordingStatus = 'Transcribed' | 'Failed' | 'In progress' | 'Saved audio';

export function recordingStatus(entry: SavedJobs | undefined): RecordingStatus {
  if (latestSuccessfulJob(entry) !== null) return 'Transcribed';
  if (entry?.job?.status.state === 'failed') return 'Failed';
  if (jobsOfRecording(entry).length > 0) return 'In progress';
  return 'Saved audio';
}
