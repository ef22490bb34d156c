// Clients of the mode and custom-model routes, and the values the mode screens share. Answers come
// back unread (`unknown`); the screens that use them check their shape.

import { apiRequest, envelopeInit } from './api';
import { desktopLink } from './ipc';

export interface ModeContext {
  application: string;
  selected_text: string;
  clipboard: string;
}

export const emptyContext: ModeContext = { application: '', selected_text: '', clipboard: '' };

export const defaultFormatting = {
  rewrite: 'polished',
  layout: 'automatic',
  lists: true,
  remove_fillers: true,
  self_corrections: true,
  spoken_punctuation: true,
} as const;

export const DEFAULT_FALLBACK_WAIT_MS = 1500;
export const fallbackWaitBounds = { min: 250, max: 15_000 } as const;
export const DEFAULT_POLISH_WAIT_MS = 3000;

// The mode fields the wait depends on; absent or null means the default.
export interface PolishTiming {
  polish_timeout_ms?: number | null;
  fallback_model?: unknown;
  fallback_after_ms?: number | null;
}

export function polishWaitMs(mode: PolishTiming): number {
  const polish = mode.polish_timeout_ms ?? DEFAULT_POLISH_WAIT_MS;
  if (mode.fallback_model === undefined || mode.fallback_model === null) return polish;
  return Math.max(polish, (mode.fallback_after_ms ?? DEFAULT_FALLBACK_WAIT_MS) + 2000);
}

export const reasoningLabels = {
  provider_default: 'Provider default',
  off: 'Off',
  minimal: 'Minimal',
  low: 'Low',
  medium: 'Medium',
  high: 'High',
} as const;

export function reasoningPhrase(setting: string): string {
  if (setting === 'provider_default') return 'no reasoning setting';
  if (setting === 'off') return 'reasoning off';
  return `${setting} reasoning`;
}

export interface PolishDiagnostics {
  original_used?: boolean;
  original_reason?: string | null;
  original_sentences?: number;
}

const ORIGINAL_REASONS: Record<string, string> = {
  invalid_provider_response: "Quillo's check refused the model's answer",
  provider_timeout: 'The polishing model took too long',
  rate_limited: 'The polishing model hit its rate limit',
  authentication_failed: 'The polishing provider rejected your key',
  interrupted: 'Polishing was interrupted',
};

export function polishNotice(diagnostics: PolishDiagnostics): string | null {
  if (diagnostics.original_used === true) {
    const reason = ORIGINAL_REASONS[diagnostics.original_reason ?? ''] ?? 'The polishing model could not answer';
    return `${reason}, so your original was used.`;
  }
  const n = diagnostics.original_sentences ?? 0;
  if (n === 0) return null;
  if (n === 1) return "Polished, except 1 sentence Quillo's check refused; it stays as you said it.";
  return `Polished, except ${n} sentences Quillo's check refused; they stay as you said them.`;
}

export function formatClock(milliseconds: number): string {
  const seconds = Math.floor(milliseconds / 1000);
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${pad(Math.floor(seconds / 60))}:${pad(seconds % 60)}`;
}

const path = (id: string) => encodeURIComponent(id);

const savedListeners = new Set<() => void>();

// Every stored change of the mode catalogue, so that what shows it follows without a restart: a
// save through `modesApi.save` on this page (the Modes editor, the dock's picker), and the native
// side's word that it stored one (the tray menu's choice of the active mode).
export function subscribeModes(listener: () => void): () => void {
  savedListeners.add(listener);
  let stopNative: (() => void) | null = null;
  let ended = false;
  desktopLink.listen('quillo-modes-changed', listener).then(
    (stop) => {
      if (ended) stop();
      else stopNative = stop;
    },
    // Outside the desktop there is no native side to hear.
    () => {},
  );
  return () => {
    ended = true;
    savedListeners.delete(listener);
    stopNative?.();
  };
}

export const modesApi = {
  bind: (recordingId: string, profile: unknown) =>
    apiRequest(`/api/v1/recordings/${path(recordingId)}/mode`, envelopeInit('POST', { profile })),
  defaults: () => apiRequest('/api/v1/modes/defaults'),
  providers: () => apiRequest('/api/v1/modes/providers'),
  preview: (profile: unknown, text: string, context: ModeContext, jobId: string | null) =>
    apiRequest('/api/v1/modes/preview', envelopeInit('POST', { profile, text, context, job_id: jobId })),
  settings: () => apiRequest('/api/v1/modes'),
  async save(settings: object): Promise<unknown> {
    const stored = await desktopLink.invoke('modes_save', { settings });
    for (const listener of [...savedListeners]) listener();
    return stored;
  },
  attempts: (jobId: string) => apiRequest(`/api/v1/jobs/${path(jobId)}/processing`),
  process: (jobId: string, request: unknown) =>
    apiRequest(`/api/v1/jobs/${path(jobId)}/processing`, envelopeInit('POST', request)),
};

export const customModelsApi = {
  list: () => apiRequest('/api/v1/modes/custom-models'),
  save: (list: unknown) => apiRequest('/api/v1/modes/custom-models', envelopeInit('PUT', list)),
  hosts: (model: string) => apiRequest('/api/v1/modes/custom-models/hosts', envelopeInit('POST', { model })),
};
