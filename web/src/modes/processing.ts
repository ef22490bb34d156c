// The processing panel's state without the view: the chosen profile and context draft, the send
// with its remembered request, and the attempt list polled while one is pending.
//
// A failed send keeps its request, so "Retry same request" sends the same `operation_id` and the
// server answers the attempt it already has instead of running the mode twice. Any edit of the
// profile choice or a context field forgets it. Answers for an older job id are dropped (the
// generation counter). Page thread only; time through the injected clock.
import { isRecord } from '../bridge/api';
import { emptyContext, modesApi, type ModeContext } from '../bridge/modes';
import { systemClock, type Clock, type TimerHandle } from '../core/clock';
import { createStore, type Store } from '../core/store';
import { readSettings, type ModeProfile, type ModeSettings } from './catalog';

export const PENDING_POLL_MS = 1000;
export const CLIPBOARD_UNAVAILABLE = 'Clipboard access unavailable. Paste the context into the field.';
export const COPY_UNAVAILABLE = 'Clipboard unavailable. Select the result and copy it manually.';

export interface ProcessRequest {
  operation_id: string;
  profile_id: string;
  profile_revision: number;
  context: ModeContext;
}

export interface ModelAttempt {
  role: string;
  model: string;
  state: string;
  local_capacity_exhausted: boolean;
  error: string | null;
  elapsed_ms: number;
}

export interface ProcessingAttempt {
  id: string;
  created_at_ms: number;
  profile: ModeProfile;
  context: Record<string, string>;
  input_text: string;
  prompt_version: string;
  state: 'pending' | 'succeeded' | 'failed';
  text: string;
  error: string;
  diagnostics: Record<string, unknown> | null;
  model_attempts: ModelAttempt[];
}

const text = (v: unknown) => (typeof v === 'string' ? v : '');
const num = (v: unknown) => (typeof v === 'number' ? v : 0);

export function readAttempts(value: unknown): ProcessingAttempt[] {
  if (!Array.isArray(value)) throw new Error('The processing attempts were not understood.');
  return value.filter((a) => isRecord(a) && typeof a.id === 'string' && isRecord(a.profile)).map(readProcessingAttempt);
}

export function readProcessingAttempt(value: unknown): ProcessingAttempt {
  if (!isRecord(value) || typeof value.id !== 'string' || !isRecord(value.profile)) throw new Error('The processing attempt was not understood.');
  const state = isRecord(value.state) ? value.state : {};
  const stateName = state.state === 'succeeded' || state.state === 'failed' ? state.state : 'pending';
  const request = isRecord(value.request) && isRecord(value.request.context) ? value.request.context : {};
  const context: Record<string, string> = {};
  for (const [k, v] of Object.entries(request)) if (typeof v === 'string') context[k] = v;
  const diagnostics = isRecord(value.diagnostics) ? value.diagnostics : null;
  const attempts = diagnostics !== null && Array.isArray(diagnostics.model_attempts) ? diagnostics.model_attempts.filter(isRecord) : [];
  return {
    id: value.id,
    created_at_ms: num(value.created_at_ms),
    profile: value.profile as unknown as ModeProfile,
    context,
    input_text: text(value.input_text),
    prompt_version: typeof value.prompt_version === 'string' || typeof value.prompt_version === 'number' ? String(value.prompt_version) : '',
    state: stateName,
    text: text(state.text),
    error: isRecord(state.error) ? text(state.error.message) : '',
    diagnostics,
    model_attempts: attempts.map((m) => ({
      role: text(m.role),
      model: isRecord(m.selection) ? text(m.selection.model) : '',
      state: text(m.state),
      local_capacity_exhausted: m.local_capacity_exhausted === true,
      error: typeof m.error === 'string' ? m.error : isRecord(m.error) && typeof m.error.code === 'string' ? m.error.code : null,
      elapsed_ms: num(m.elapsed_ms),
    })),
  };
}

export interface PanelState {
  settings: ModeSettings | null;
  chosen: string | null;
  context: ModeContext;
  remembered: ProcessRequest | null;
  busy: boolean;
  error: string | null;
  attempts: ProcessingAttempt[];
}

export interface PanelApi {
  settings(): Promise<unknown>;
  attempts(jobId: string): Promise<unknown>;
  process(jobId: string, request: ProcessRequest): Promise<unknown>;
}

export const defaultPanelApi: PanelApi = {
  settings: modesApi.settings,
  attempts: modesApi.attempts,
  process: (jobId, request) => modesApi.process(jobId, request),
};

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export const hasPending = (s: PanelState) => s.attempts.some((a) => a.state === 'pending');

export function chosenProfile(s: PanelState): ModeProfile | null {
  return s.settings?.profiles.find((p) => p.id === s.chosen) ?? null;
}

// Whether the send button may be pressed (busy and pending are refused by `send` as well).
export function canSend(s: PanelState): boolean {
  const profile = chosenProfile(s);
  if (profile === null || s.busy || hasPending(s)) return false;
  if (profile.kind !== 'regular' && profile.text_model === null) return false;
  return !(profile.kind === 'command' && s.context.selected_text.trim() === '');
}

export class ProcessingPanelModel implements Store<PanelState> {
  private readonly store = createStore<PanelState>({ settings: null, chosen: null, context: emptyContext, remembered: null, busy: false, error: null, attempts: [] });
  private generation = 0;
  private jobId: string | null = null;
  private timer: TimerHandle | null = null;
  private polling = true;

  constructor(
    private readonly changed: () => void,
    private readonly api: PanelApi = defaultPanelApi,
    private readonly newId: () => string = () => crypto.randomUUID(),
    private readonly clock: Clock = systemClock,
  ) {}

  get = () => this.store.get();
  subscribe = (listener: () => void) => this.store.subscribe(listener);

  private set(patch: Partial<PanelState>): void {
    this.store.set({ ...this.get(), ...patch });
  }

  // A new job id (or the panel opened again): everything is read afresh.
  open(jobId: string): void {
    this.close();
    this.jobId = jobId;
    const generation = ++this.generation;
    this.polling = true;
    this.store.set({ settings: null, chosen: null, context: emptyContext, remembered: null, busy: false, error: null, attempts: [] });
    void Promise.all([this.api.settings(), this.api.attempts(jobId)]).then(
      ([settings, attempts]) => {
        if (generation !== this.generation) return;
        const read = readSettings(settings);
        this.set({ settings: read, chosen: read.active, attempts: readAttempts(attempts) });
        this.schedule();
      },
      (error: unknown) => {
        if (generation === this.generation) this.set({ error: messageOf(error) });
      },
    );
  }

  close(): void {
    this.generation += 1;
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
  }

  choose(id: string): void {
    this.set({ chosen: id, remembered: null });
  }

  editContext(field: keyof ModeContext, value: string): void {
    this.set({ context: { ...this.get().context, [field]: value }, remembered: null });
  }

  async readClipboard(read: () => Promise<string>): Promise<void> {
    this.editContext('clipboard', '');
    try {
      this.editContext('clipboard', await read());
    } catch {
      this.set({ error: CLIPBOARD_UNAVAILABLE });
    }
  }

  fail(message: string): void {
    this.set({ error: message });
  }

  async send(): Promise<void> {
    const state = this.get();
    const profile = chosenProfile(state);
    if (profile === null || state.busy || hasPending(state) || this.jobId === null) return;
    const jobId = this.jobId;
    const generation = this.generation;
    const request = state.remembered ?? { operation_id: this.newId(), profile_id: profile.id, profile_revision: profile.revision, context: { ...state.context } };
    this.set({ error: null, busy: true, remembered: request });
    try {
      const attempt = readProcessingAttempt(await this.api.process(jobId, request));
      if (generation !== this.generation) return;
      const others = this.get().attempts.filter((a) => a.id !== attempt.id);
      this.polling = true;
      this.set({ remembered: null, context: emptyContext, attempts: [attempt, ...others], busy: false });
      this.changed();
      this.schedule();
    } catch (error) {
      if (generation === this.generation) this.set({ error: messageOf(error), busy: false });
    }
  }

  private schedule(): void {
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
    if (!this.polling || !hasPending(this.get()) || this.jobId === null) return;
    const jobId = this.jobId;
    const generation = this.generation;
    this.timer = this.clock.setTimeout(() => {
      this.timer = null;
      this.api.attempts(jobId).then(
        (value) => {
          if (generation !== this.generation) return;
          this.set({ attempts: readAttempts(value), error: null });
          this.changed();
          this.schedule();
        },
        (error: unknown) => {
          if (generation !== this.generation) return;
          // Polling rests until the list changes by a send or the panel opens again.
          this.polling = false;
          this.set({ error: messageOf(error) });
        },
      );
    }, PENDING_POLL_MS);
  }
}

// Newest first.
export const attemptsNewestFirst = (attempts: readonly ProcessingAttempt[]) => [...attempts].sort((a, b) => b.created_at_ms - a.created_at_ms);

const seconds = (ms: number) => (ms / 1000).toFixed(2);

export function processingLine(a: ProcessingAttempt): string | null {
  const d = a.diagnostics;
  if (d === null) return null;
  let line = `Processing: ${seconds(num(d.processing_ms))} s`;
  if (d.reused_draft === true) line += d.prepared_at_release === true ? ' · prepared at release' : ' · prepared during speech';
  return `${line}. `;
}

export function modelLine(a: ProcessingAttempt, notice: (d: Record<string, unknown>) => string | null): string {
  const d = a.diagnostics ?? {};
  const textModel = a.profile.text_model?.model ?? 'no text model';
  let line = `Prompt version ${a.prompt_version}; `;
  if (d.original_used === true) line += notice(d) ?? '';
  else if (d.fallback_used === true) line += `${a.profile.fallback_model?.model ?? 'fallback model'} (fallback for ${textModel})`;
  else line += textModel;
  if (typeof d.served_by === 'string' && d.served_by !== '') line += ` via ${d.served_by}`;
  return line;
}

export function modelAttemptLine(m: ModelAttempt): string {
  let line = `${m.role}: ${m.model} · ${m.state}`;
  if (m.local_capacity_exhausted) line += ' (local processing busy)';
  else if (m.error !== null && m.error !== '') line += ` (${m.error.replaceAll('_', ' ')})`;
  return `${line} · ${seconds(m.elapsed_ms)} s`;
}

export function profileLine(p: ModeProfile): string {
  if (p.kind === 'regular') return 'Apply vocabulary and snippets without an AI text request.';
  if (p.text_model === null) return 'Choose a text model in Settings → Modes first.';
  return `${p.text_model.model} · ${p.text_model.provider === 'local' ? 'local' : 'cloud'} text processing`;
}
