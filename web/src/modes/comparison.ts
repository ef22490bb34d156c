// Prompt version comparison without the dialog: the versions offered, the samples read from the
// saved attempts, the task queue and the two workers that drain it.
//
// Two workers match the preview route's two permits. A preview started elsewhere (the editor's
// "Try this mode", another window) can still hold one, and the route then refuses with its busy
// sentence; such a task is sent again after a second, up to three times, so a busy moment does not
// leave holes in the table.
import { defaultFormatting } from '../bridge/modes';
import type { Clock } from '../core/clock';
import { rawText, readAttempt, type Attempt } from '../jobs/job';
import type { Formatting, ModeProfile, PromptVersion } from './catalog';
import { score, type ScoredResult } from './scoring';

export const SAMPLE_COUNTS = [3, 5, 10, 20] as const;
export const PREVIEW_BUSY = 'A mode preview is already running. Try again shortly.';
export const BUSY_RETRIES = 3;
export const BUSY_RETRY_MS = 1000;
export const DRAFT_VERSION_ID = 'draft';
export const READ_FAILED = 'Saved transcripts could not be read, so there is nothing to compare against.';

// The current draft comes first as a version of its own.
export function versionList(profile: ModeProfile): PromptVersion[] {
  const draft: PromptVersion = {
    id: DRAFT_VERSION_ID,
    name: 'Current draft',
    instructions: profile.instructions,
    formatting: profile.formatting ?? { ...defaultFormatting },
    fast_processing: profile.fast_processing ?? false,
    created_at_ms: 0,
  };
  return [draft, ...(profile.prompt_versions ?? [])];
}

export function versionLabel(v: PromptVersion): string {
  return `${v.name} ${v.formatting.rewrite} · ${v.fast_processing ? 'fast' : 'balanced'} · ${v.instructions.length} characters`;
}

export interface Sample {
  jobId: string;
  createdAtMs: number;
  rawText: string;
}

// Succeeded jobs of the `saved_attempts` answer, newest job first.
export function readSamples(answer: unknown): Sample[] {
  if (!Array.isArray(answer)) throw new Error(READ_FAILED);
  return answer
    .map(readAttempt)
    .filter((a): a is Attempt & { job: NonNullable<Attempt['job']> } => a !== null && a.job !== undefined && a.job.status.state === 'succeeded')
    .map((a) => ({ jobId: a.job.id, createdAtMs: a.job.created_at_ms, rawText: rawText(a.job) ?? '' }))
    .sort((x, y) => y.createdAtMs - x.createdAtMs);
}

export function statusLine(samples: number, saved: number, versions: number): string {
  return `${samples} of your ${saved} saved transcripts, newest first. ${versions * samples} requests.`;
}

export interface Task {
  version: PromptVersion;
  sample: Sample;
}

// Versions in list order, each with every sample in sample order.
export function taskQueue(versions: readonly PromptVersion[], samples: readonly Sample[]): Task[] {
  return versions.flatMap((version) => samples.map((sample) => ({ version, sample })));
}

export function taskProfile(profile: ModeProfile, version: PromptVersion): ModeProfile {
  const formatting: Formatting = version.formatting;
  return { ...profile, instructions: version.instructions, formatting, fast_processing: version.fast_processing, process_while_speaking: false };
}

export interface PreviewAnswer {
  text: string;
  input_text: string;
  ms: number;
}

export interface RunHooks {
  // Sends one preview; rejects with the route's sentence.
  send(task: Task): Promise<PreviewAnswer>;
  result(result: ScoredResult): void;
  failure(message: string): void;
  // After every task, success or not.
  done(): void;
  // True once the dialog has closed: no further task is taken and no late answer is applied.
  closed(): boolean;
  clock: Clock;
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

function wait(clock: Clock, ms: number): Promise<void> {
  return new Promise((resolve) => clock.setTimeout(resolve, ms));
}

async function runTask(task: Task, hooks: RunHooks): Promise<void> {
  for (let retry = 0; ; retry += 1) {
    try {
      const answer = await hooks.send(task);
      if (hooks.closed()) return;
      hooks.result({
        versionId: task.version.id,
        jobId: task.sample.jobId,
        ms: answer.ms,
        text: answer.text,
        input: answer.input_text,
        score: score(answer.input_text, answer.text),
      });
      return;
    } catch (error) {
      if (hooks.closed()) return;
      const message = messageOf(error);
      if (message === PREVIEW_BUSY && retry < BUSY_RETRIES) {
        await wait(hooks.clock, BUSY_RETRY_MS);
        if (hooks.closed()) return;
        continue;
      }
      hooks.failure(message);
      return;
    }
  }
}

// Resolves when both workers have stopped.
export async function runComparison(tasks: readonly Task[], hooks: RunHooks, workers = 2): Promise<void> {
  const queue = [...tasks];
  const worker = async () => {
    for (;;) {
      if (hooks.closed()) return;
      const task = queue.shift();
      if (task === undefined) return;
      await runTask(task, hooks);
      if (!hooks.closed()) hooks.done();
    }
  };
  await Promise.all(Array.from({ length: Math.min(workers, queue.length) }, worker));
}

// The answer of the preview route, read for what the comparison and "Try this mode" use.
export function readPreview(value: unknown): PreviewAnswer {
  const v = value as { text?: unknown; input_text?: unknown; diagnostics?: { processing_ms?: unknown } } | null;
  if (v === null || typeof v !== 'object' || typeof v.text !== 'string' || typeof v.input_text !== 'string') {
    throw new Error('The mode preview answer was not understood.');
  }
  const ms = typeof v.diagnostics === 'object' && v.diagnostics !== null && typeof v.diagnostics.processing_ms === 'number' ? v.diagnostics.processing_ms : 0;
  return { text: v.text, input_text: v.input_text, ms };
}
