import { describe, expect, it } from 'vitest';
import type { Attempt, Job } from '../jobs/job';
import {
  MAX_SELECTION,
  NO_RAW_VERSION,
  cardActions,
  cardText,
  chosenProfile,
  compareLabel,
  planRequest,
  rawChoiceShown,
  rawChoices,
  readBatch,
  readBatches,
  readModeCatalogue,
  recordingFacts,
  reviewDisabled,
  selectionLocked,
  sourceLine,
  startDisabled,
  toggleSelection,
  type Batch,
  type BatchState,
} from './model';

const R1 = '10000000-0000-4000-8000-000000000001';
const R2 = '10000000-0000-4000-8000-000000000002';

// A job of recording 'r' as the jobs route answers it, transcribed by `model`.
function job(id: string, state: Job['status']['state'], created: number, model = 'gpt-4o-transcribe'): Job {
  return {
    id,
    request: { recording_id: 'r', idempotency_key: id, options: { selection: { provider: 'openai', model } } },
    created_at_ms: created,
    updated_at_ms: created,
    status:
      state === 'succeeded'
        ? { state, result: { transcript: { raw_text: '', input_language: 'en' } } }
        : state === 'failed'
          ? { state, error: { code: 'provider_error', message: 'It failed.' } }
          : { state },
  } as Job;
}

const attempt = (newest: Job | undefined, history: Job[] = []): Attempt => ({ id: 'r', request: (newest ?? history[0])!.request, ...(newest ? { job: newest } : {}), history });

// A stored batch as GET /api/v1/batches answers it.
function stored(fields: { state?: string; paid?: boolean; items?: unknown[]; operation?: string; output?: unknown; profile?: unknown } = {}) {
  return {
    id: 'b1',
    created_at_ms: 5,
    state: fields.state ?? 'planned',
    request: {
      id: 'p1',
      sources: [],
      operation: fields.operation ?? 'transcribe',
      options: { selection: { provider: 'openai', model: 'gpt-4o-transcribe' }, input_language: 'en', output_language: fields.output ?? { mode: 'preserve' } },
      profile: fields.profile ?? null,
    },
    execution_identity: {},
    items: fields.items ?? [],
    likely_paid_items: 2,
    paid_work: fields.paid ?? true,
    provider_model: 'openai/gpt-4o-transcribe',
  };
}

function item(state: string, fields: Record<string, unknown> = {}) {
  return {
    source: { recording_id: R1, job_id: null, version_id: null },
    state,
    unavailable: null,
    input_hash: '',
    fingerprint: '',
    input_raw: null,
    previous_text: null,
    reuse_available: false,
    version: null,
    error: null,
    ...fields,
  };
}

const version = (id: string, reused: string | null = null) => ({
  id,
  source: { recording_id: R1, job_id: null, version_id: null },
  input_hash: '',
  fingerprint: '',
  raw_text: 'raw',
  text: 'new',
  transcript: null,
  reused_from: reused,
  created_at_ms: 9,
});

const batch = (fields: Parameters<typeof stored>[0] = {}): Batch => readBatch(stored(fields))!;

describe('reading stored batches', () => {
  it('reads every field the panel shows, and the stored states', () => {
    const b = readBatch(
      stored({ state: 'complete', operation: 'cleanup', profile: { id: 'm', fallback_model: { provider: 'gemini', model: 'flash' } }, items: [item('interrupted', { version: version('v1') })] }),
    );
    expect(b).toMatchObject({ state: 'complete', operation: 'cleanup', fallback: { provider: 'gemini', model: 'flash' }, input_language: 'en', output_mode: 'preserve' });
    expect(b?.items[0]?.version?.id).toBe('v1');
  });

  it.each([
    ['a state the routes never store', stored({ state: 'completed' })],
    ['an item state the routes never store', stored({ items: [item('done')] })],
    ['a missing paid flag', { ...stored(), paid_work: 'yes' }],
    ['a fallback without its model', stored({ profile: { fallback_model: { provider: 'gemini' } } })],
    ['a source without its recording', stored({ items: [item('queued', { source: { job_id: null, version_id: null } })] })],
  ])('refuses %s', (_name, value) => {
    expect(readBatch(value)).toBeNull();
    expect(readBatches([stored(), value])).toBeNull();
  });
});

describe('selection', () => {
  const ids = Array.from({ length: MAX_SELECTION + 1 }, (_, i) => `r${i}`);
  const full = ids.slice(0, MAX_SELECTION).reduce<string[]>((s, id) => toggleSelection(s, id), []);

  it('keeps the order of ticking, ignores a 33rd, and unticking frees a place', () => {
    expect(full).toEqual(ids.slice(0, MAX_SELECTION));
    expect(toggleSelection(full, ids[MAX_SELECTION]!)).toEqual(full);
    expect(selectionLocked(full, ids[MAX_SELECTION]!)).toBe(true);
    expect(selectionLocked(full, ids[0]!)).toBe(false);
    const freed = toggleSelection(full, 'r3');
    expect(selectionLocked(freed, ids[MAX_SELECTION]!)).toBe(false);
    expect(toggleSelection(freed, ids[MAX_SELECTION]!).at(-1)).toBe(ids[MAX_SELECTION]);
  });

  it.each([
    [true, 10, ' · Saved text · Saved audio; availability verified in plan'],
    [false, 0, ' · No successful text · Audio unavailable; cleanup remains possible'],
  ])('describes a recording with text %s and %i audio bytes', (hasText, bytes, line) => {
    expect(recordingFacts(hasText, bytes)).toBe(line);
  });
});

describe('cleanup profiles', () => {
  const catalogue = (active: string) =>
    readModeCatalogue({
      active,
      profiles: [
        { id: 'cmd', name: 'Ask', kind: 'command', text_model: { provider: 'openai', model: 'gpt-4o-mini' } },
        { id: 'regular', name: 'Regular', kind: 'regular', text_model: null },
        { id: 'polish', name: 'Polish', kind: 'super', text_model: { provider: 'openai', model: 'gpt-4o-mini' } },
      ],
    });
  it.each([
    ['the picked one', 'regular', 'polish', 'polish'],
    ['the active one without a pick', 'polish', null, 'polish'],
    ['the first when the active one is a Command profile', 'cmd', null, 'regular'],
    ['never a Command profile, even picked', 'cmd', 'cmd', 'regular'],
  ])('chooses %s', (_name, active, picked, want) => {
    expect(chosenProfile(catalogue(active), picked)?.id).toBe(want);
  });
  it('has none to choose from a catalogue of Command profiles', () => {
    expect(chosenProfile(readModeCatalogue({ active: 'c', profiles: [{ id: 'c', name: 'C', kind: 'command', text_model: null }] }), null)).toBeNull();
  });
});

describe('raw versions and the plan', () => {
  const ok = job('j-ok', 'succeeded', 20, 'whisper-1');
  const older = job('j-old', 'succeeded', 10);
  const failed = job('j-f', 'failed', 30);
  const saved = new Map([[R1, attempt(failed, [ok, older, ok])]]);
  const history = [batch({ items: [item('succeeded', { version: version('v1') }), item('failed', { version: version('v2') }), item('succeeded', { version: version('v3'), source: { recording_id: R2, job_id: null, version_id: null } })] })];

  it('offers each succeeded job once, then the historical versions of this recording', () => {
    expect(rawChoices(R1, saved.get(R1), history)).toEqual([
      { value: 'job:j-ok', label: 'Saved raw attempt j-ok · whisper-1' },
      { value: 'job:j-old', label: 'Saved raw attempt j-old · gpt-4o-transcribe' },
      { value: 'version:v1', label: 'Historical raw version v1' },
    ]);
    expect(rawChoiceShown(undefined, saved.get(R1))).toBe('job:j-ok');
  });

  it('says so when a recording has no successful job', () => {
    expect(rawChoices(R2, attempt(failed), history)).toEqual([
      { value: 'version:v3', label: 'Historical raw version v3' },
      { value: '', label: NO_RAW_VERSION },
    ]);
    expect(rawChoiceShown(undefined, attempt(failed))).toBe('');
  });

  const profile = readModeCatalogue({ active: 'p', profiles: [{ id: 'p', name: 'P', kind: 'super', text_model: null, extra: 1 }] })!.profiles[0]!;
  const inputs = { id: 'plan', selected: [R2, R1], options: { input_language: 'en' }, profile, saved };

  it.each([
    ['no choice: the newest successful job', undefined, { recording_id: R1, job_id: 'j-ok', version_id: null }],
    ['a job choice', 'job:j-old', { recording_id: R1, job_id: 'j-old', version_id: null }],
    ['a version choice', 'version:v1', { recording_id: R1, job_id: null, version_id: 'v1' }],
  ])('builds a cleanup source from %s', (_name, choice, source) => {
    const plan = planRequest({ ...inputs, operation: 'cleanup', choices: new Map(choice === undefined ? [] : [[R1, choice]]) });
    expect(plan.sources).toEqual([{ recording_id: R2, job_id: null, version_id: null }, source]);
    expect(plan.profile).toEqual({ id: 'p', name: 'P', kind: 'super', text_model: null, extra: 1 });
  });

  it('sends no profile and reads no cleanup choice for a transcription', () => {
    const plan = planRequest({ ...inputs, operation: 'transcribe', choices: new Map([[R1, 'version:v1']]) });
    expect(plan).toEqual({
      id: 'plan',
      sources: [
        { recording_id: R2, job_id: null, version_id: null },
        { recording_id: R1, job_id: 'j-ok', version_id: null },
      ],
      operation: 'transcribe',
      options: { input_language: 'en' },
      profile: null,
    });
  });

  it.each([
    [false, 1, 'transcribe', null, false],
    [true, 1, 'transcribe', null, true],
    [false, 0, 'transcribe', null, true],
    [false, 1, 'cleanup', null, true],
    [false, 1, 'cleanup', profile, false],
  ] as const)('review disabled: busy %s, %i selected, %s, profile %o → %s', (busy, n, op, p, want) => {
    expect(reviewDisabled(busy, n, op, p)).toBe(want);
  });
});

describe('batch cards', () => {
  it.each<[BatchState, string | null, boolean, boolean]>([
    ['planned', 'Start reviewed batch', true, true],
    ['paused', 'Resume batch explicitly', true, true],
    ['running', null, true, false],
    ['complete', null, false, true],
    ['canceled', null, false, true],
  ])('a %s batch offers start %s, cancel %s, delete %s', (state, start, cancel, remove) => {
    expect(cardActions(batch({ state }))).toEqual({ start, acknowledge: start !== null, cancel, remove });
  });

  it('needs the paid-work acknowledgement only for paid work', () => {
    expect(startDisabled(batch({ paid: true }), false, false)).toBe(true);
    expect(startDisabled(batch({ paid: true }), false, true)).toBe(false);
    expect(startDisabled(batch({ paid: true }), true, true)).toBe(true);
    expect(cardActions(batch({ paid: false })).acknowledge).toBe(false);
    expect(startDisabled(batch({ paid: false }), false, false)).toBe(false);
  });

  it('says what the batch is, what it may cost and what it can reuse', () => {
    const b = batch({
      state: 'running',
      output: { mode: 'translate', language: 'he' },
      profile: { fallback_model: { provider: 'gemini', model: 'flash' } },
      items: [item('succeeded', { reuse_available: true }), item('queued'), item('interrupted')],
    });
    expect(cardText(b)).toEqual({
      heading: 'Saved-audio transcription · running',
      summary: 'openai/gpt-4o-transcribe · 3 selected · 1 completed',
      fallback: 'Fallback: gemini / flash',
      language: 'Language: en · Explicit translation',
      paid: '2 likely paid items; up to 3 selected items may call cloud models. Fallbacks can add requests; provider rates apply. Interrupted requests may already have been billed.',
      reuse: 'Matching successful stages can be reused. Changed or unverifiable stages run again.',
    });
    expect(cardText(batch({ paid: false, operation: 'cleanup' }))).toMatchObject({ heading: 'Saved-text cleanup · planned', fallback: null, paid: null, reuse: null, language: 'Language: en · Preserve output languages' });
  });

  it.each([
    [{ recording_id: R1, job_id: 'j', version_id: 'v' }, 'v'],
    [{ recording_id: R1, job_id: 'j', version_id: null }, 'j'],
    [{ recording_id: R1, job_id: null, version_id: null }, 'saved audio'],
  ])('names the source raw version of %o', (source, name) => {
    const it = readBatch(stored({ items: [item('succeeded', { source, version: version('v9', 'v0') })] }))!.items[0]!;
    expect(sourceLine(it)).toBe(`Source recording: ${R1} · source raw version: ${name}`);
    expect(compareLabel(it.version!)).toBe('Compare version v9 · reused successful stage');
  });
});
