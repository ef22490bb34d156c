// The reprocessing panel's pure part: the stored batches read from the batch routes' answers, the
// selection of at most 32 recordings, the cleanup profiles, the raw-version choices, the plan
// request, and what each batch card says and offers. No React, no requests.
//
// Batch and item states are the stored words of the batch routes: a batch is `planned`, `running`,
// `paused`, `complete` or `canceled` (never "completed" or "interrupted"); an item may also be
// `interrupted` or `canceled`.
import { isRecord } from '../bridge/api';
import type { Attempt, Job } from '../jobs/job';

export const MAX_SELECTION = 32;

export type Operation = 'transcribe' | 'cleanup';
export const BATCH_STATES = ['planned', 'running', 'paused', 'complete', 'canceled'] as const;
export type BatchState = (typeof BATCH_STATES)[number];
export const ITEM_STATES = ['queued', 'running', 'succeeded', 'failed', 'unavailable', 'interrupted', 'canceled'] as const;
export type ItemState = (typeof ITEM_STATES)[number];

export interface Source {
  recording_id: string;
  job_id: string | null;
  version_id: string | null;
}

export interface BatchVersion {
  id: string;
  source: Source;
  raw_text: string;
  text: string;
  reused_from: string | null;
}

export interface BatchItem {
  source: Source;
  state: ItemState;
  unavailable: string | null;
  error: string | null;
  previous_text: string | null;
  reuse_available: boolean;
  version: BatchVersion | null;
}

export interface ModelRef {
  provider: string;
  model: string;
}

export interface Batch {
  id: string;
  created_at_ms: number;
  state: BatchState;
  operation: Operation;
  input_language: string;
  output_mode: string;
  fallback: ModelRef | null;
  items: BatchItem[];
  likely_paid_items: number;
  paid_work: boolean;
  provider_model: string;
}

const text = (v: unknown): v is string => typeof v === 'string';
const optionalText = (v: unknown): string | null | undefined => (v === null || v === undefined ? null : text(v) ? v : undefined);
const count = (v: unknown): v is number => Number.isSafeInteger(v) && (v as number) >= 0;
const oneOf = <T extends string>(values: readonly T[], v: unknown): v is T => text(v) && (values as readonly string[]).includes(v);

function readModelRef(v: unknown): ModelRef | null | undefined {
  if (v === null || v === undefined) return null;
  return isRecord(v) && text(v.provider) && text(v.model) ? { provider: v.provider, model: v.model } : undefined;
}

function readSource(v: unknown): Source | null {
  if (!isRecord(v) || !text(v.recording_id)) return null;
  const job = optionalText(v.job_id);
  const version = optionalText(v.version_id);
  if (job === undefined || version === undefined) return null;
  return { recording_id: v.recording_id, job_id: job, version_id: version };
}

function readVersion(v: unknown): BatchVersion | null | undefined {
  if (v === null || v === undefined) return null;
  if (!isRecord(v) || !text(v.id) || !text(v.raw_text) || !text(v.text)) return undefined;
  const source = readSource(v.source);
  const reused = optionalText(v.reused_from);
  if (source === null || reused === undefined) return undefined;
  return { id: v.id, source, raw_text: v.raw_text, text: v.text, reused_from: reused };
}

function readItem(v: unknown): BatchItem | null {
  if (!isRecord(v) || !oneOf(ITEM_STATES, v.state) || typeof v.reuse_available !== 'boolean') return null;
  const source = readSource(v.source);
  const unavailable = optionalText(v.unavailable);
  const error = optionalText(v.error);
  const previous = optionalText(v.previous_text);
  const version = readVersion(v.version);
  if (source === null || unavailable === undefined || error === undefined || previous === undefined || version === undefined) return null;
  return { source, state: v.state, unavailable, error, previous_text: previous, reuse_available: v.reuse_available, version };
}

// One stored batch, or null when the answer is not one.
export function readBatch(v: unknown): Batch | null {
  if (!isRecord(v) || !text(v.id) || !count(v.created_at_ms) || !oneOf(BATCH_STATES, v.state) || !isRecord(v.request)) return null;
  if (!Array.isArray(v.items) || !count(v.likely_paid_items) || typeof v.paid_work !== 'boolean' || !text(v.provider_model)) return null;
  const request = v.request;
  const options = isRecord(request.options) ? request.options : null;
  const output = options !== null && isRecord(options.output_language) ? options.output_language : null;
  if (!oneOf(['transcribe', 'cleanup'] as const, request.operation) || options === null || !text(options.input_language) || output === null || !text(output.mode)) {
    return null;
  }
  const fallback = isRecord(request.profile) ? readModelRef(request.profile.fallback_model) : null;
  if (fallback === undefined) return null;
  const items = v.items.map(readItem);
  if (items.some((i) => i === null)) return null;
  return {
    id: v.id,
    created_at_ms: v.created_at_ms,
    state: v.state,
    operation: request.operation,
    input_language: options.input_language,
    output_mode: output.mode,
    fallback,
    items: items as BatchItem[],
    likely_paid_items: v.likely_paid_items,
    paid_work: v.paid_work,
    provider_model: v.provider_model,
  };
}

// The list answer, or null when it or any batch in it is not one.
export function readBatches(v: unknown): Batch[] | null {
  if (!Array.isArray(v)) return null;
  const batches = v.map(readBatch);
  return batches.some((b) => b === null) ? null : (batches as Batch[]);
}

// ---- selection ----

// Ticking adds at the end (selection order is plan order); a 33rd tick is ignored.
export function toggleSelection(selected: readonly string[], id: string): string[] {
  if (selected.includes(id)) return selected.filter((s) => s !== id);
  return selected.length >= MAX_SELECTION ? [...selected] : [...selected, id];
}

export const selectionLocked = (selected: readonly string[], id: string) => selected.length >= MAX_SELECTION && !selected.includes(id);

// ---- cleanup profiles ----

export interface Profile {
  id: string;
  name: string;
  kind: string;
  text_model: ModelRef | null;
  // The record as the mode routes gave it, sent back unchanged in a plan.
  record: Record<string, unknown>;
}

export interface ModeCatalogue {
  active: string | null;
  profiles: Profile[];
}

export function readModeCatalogue(v: unknown): ModeCatalogue | null {
  if (!isRecord(v) || !Array.isArray(v.profiles)) return null;
  const profiles: Profile[] = [];
  for (const p of v.profiles) {
    if (!isRecord(p) || !text(p.id) || !text(p.name) || !text(p.kind)) return null;
    const model = readModelRef(p.text_model);
    if (model === undefined) return null;
    profiles.push({ id: p.id, name: p.name, kind: p.kind, text_model: model, record: p });
  }
  return { active: text(v.active) ? v.active : null, profiles };
}

export const cleanupProfiles = (catalogue: ModeCatalogue | null): Profile[] => (catalogue?.profiles ?? []).filter((p) => p.kind !== 'command');

// The picked profile, else the active one unless it is a Command profile, else the first.
export function chosenProfile(catalogue: ModeCatalogue | null, picked: string | null): Profile | null {
  const list = cleanupProfiles(catalogue);
  return list.find((p) => p.id === picked) ?? list.find((p) => p.id === catalogue?.active) ?? list[0] ?? null;
}

export const profileLabel = (p: Profile, modelLabel: (id: string) => string) =>
  `${p.name} · ${p.text_model !== null ? modelLabel(p.text_model.model) : 'dictionary and snippets'}`;

// ---- raw versions ----

export interface RawChoice {
  value: string;
  label: string;
}

export const NO_RAW_VERSION = 'No successful original raw version';

// The newest succeeded job among the newest and the earlier ones (ties: updated last).
export function newestSucceeded(attempt: Attempt | undefined): Job | null {
  let best: Job | null = null;
  for (const j of attempt === undefined ? [] : [...(attempt.job !== undefined ? [attempt.job] : []), ...attempt.history]) {
    if (j.status.state !== 'succeeded') continue;
    if (best === null || j.created_at_ms > best.created_at_ms || (j.created_at_ms === best.created_at_ms && j.updated_at_ms > best.updated_at_ms)) best = j;
  }
  return best;
}

export function rawChoices(recordingId: string, attempt: Attempt | undefined, batches: readonly Batch[]): RawChoice[] {
  const choices: RawChoice[] = [];
  const seen = new Set<string>();
  const jobs = attempt === undefined ? [] : [...(attempt.job !== undefined ? [attempt.job] : []), ...attempt.history];
  for (const job of jobs) {
    if (job.status.state !== 'succeeded' || seen.has(job.id)) continue;
    seen.add(job.id);
    const selection = job.request.options.selection;
    const model = isRecord(selection) && text(selection.model) ? selection.model : 'unknown model';
    choices.push({ value: `job:${job.id}`, label: `Saved raw attempt ${job.id} · ${model}` });
  }
  const versions = new Set<string>();
  for (const batch of batches) {
    for (const item of batch.items) {
      if (item.state !== 'succeeded' || item.version === null || item.source.recording_id !== recordingId || versions.has(item.version.id)) continue;
      versions.add(item.version.id);
      choices.push({ value: `version:${item.version.id}`, label: `Historical raw version ${item.version.id}` });
    }
  }
  if (seen.size === 0) choices.push({ value: '', label: NO_RAW_VERSION });
  return choices;
}

// What the select shows: the user's choice, else the newest successful job.
export function rawChoiceShown(choice: string | undefined, attempt: Attempt | undefined): string {
  if (choice !== undefined) return choice;
  const job = newestSucceeded(attempt);
  return job !== null ? `job:${job.id}` : '';
}

// ---- plan ----

export interface PlanRequest {
  id: string;
  sources: Source[];
  operation: Operation;
  options: unknown;
  profile: Record<string, unknown> | null;
}

export interface PlanInputs {
  id: string;
  selected: readonly string[];
  operation: Operation;
  options: unknown;
  profile: Profile | null;
  // "job:{id}" or "version:{id}" per recording; read for cleanup only, where the choices are shown.
  choices: ReadonlyMap<string, string>;
  saved: ReadonlyMap<string, Attempt>;
}

export function planRequest(p: PlanInputs): PlanRequest {
  const sources = p.selected.map((recording_id): Source => {
    const choice = p.operation === 'cleanup' ? (p.choices.get(recording_id) ?? '') : '';
    if (choice.startsWith('job:')) return { recording_id, job_id: choice.slice(4), version_id: null };
    if (choice.startsWith('version:')) return { recording_id, job_id: null, version_id: choice.slice(8) };
    return { recording_id, job_id: newestSucceeded(p.saved.get(recording_id))?.id ?? null, version_id: null };
  });
  return {
    id: p.id,
    sources,
    operation: p.operation,
    options: p.options,
    profile: p.operation === 'cleanup' ? (p.profile?.record ?? null) : null,
  };
}

export const reviewLabel = (n: number) => `Review batch plan (${n})`;

export const reviewDisabled = (busy: boolean, selected: number, operation: Operation, profile: Profile | null) =>
  busy || selected === 0 || (operation === 'cleanup' && profile === null);

// The selection line after the recording's date and time.
export function recordingFacts(hasText: boolean, audioBytes: number): string {
  return `${hasText ? ' · Saved text' : ' · No successful text'}${audioBytes > 0 ? ' · Saved audio; availability verified in plan' : ' · Audio unavailable; cleanup remains possible'}`;
}

// ---- batch cards ----

export interface CardActions {
  // "Start reviewed batch" or "Resume batch explicitly", when the batch can be started.
  start: string | null;
  // Whether starting needs this batch's own paid-work acknowledgement.
  acknowledge: boolean;
  cancel: boolean;
  remove: boolean;
}

export function cardActions(batch: Batch): CardActions {
  const startable = batch.state === 'planned' || batch.state === 'paused';
  return {
    start: batch.state === 'planned' ? 'Start reviewed batch' : batch.state === 'paused' ? 'Resume batch explicitly' : null,
    acknowledge: startable && batch.paid_work,
    cancel: startable || batch.state === 'running',
    remove: batch.state !== 'running',
  };
}

export const startDisabled = (batch: Batch, busy: boolean, acknowledged: boolean) => busy || (batch.paid_work && !acknowledged);

export interface CardText {
  heading: string;
  summary: string;
  fallback: string | null;
  language: string;
  paid: string | null;
  reuse: string | null;
}

export function cardText(batch: Batch): CardText {
  const completed = batch.items.filter((i) => i.state === 'succeeded').length;
  const n = batch.items.length;
  return {
    heading: `${batch.operation === 'transcribe' ? 'Saved-audio transcription' : 'Saved-text cleanup'} · ${batch.state}`,
    summary: `${batch.provider_model} · ${n} selected · ${completed} completed`,
    fallback: batch.fallback !== null ? `Fallback: ${batch.fallback.provider} / ${batch.fallback.model}` : null,
    language: `Language: ${batch.input_language} · ${batch.output_mode === 'translate' ? 'Explicit translation' : 'Preserve output languages'}`,
    paid: batch.paid_work
      ? `${batch.likely_paid_items} likely paid items; up to ${n} selected items may call cloud models. Fallbacks can add requests; provider rates apply. Interrupted requests may already have been billed.`
      : null,
    reuse: batch.items.some((i) => i.reuse_available) ? 'Matching successful stages can be reused. Changed or unverifiable stages run again.' : null,
  };
}

export const itemLine = (item: BatchItem, recordedAt: string | null) => `${recordedAt ?? item.source.recording_id} · ${item.state}`;

export const compareLabel = (version: BatchVersion) => `Compare version ${version.id}${version.reused_from !== null ? ' · reused successful stage' : ''}`;

export const sourceLine = (item: BatchItem) =>
  `Source recording: ${item.source.recording_id} · source raw version: ${item.source.version_id ?? item.source.job_id ?? 'saved audio'}`;
