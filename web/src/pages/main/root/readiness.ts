// Whether the next dictation will be transcribed, and why not: the readiness of the selected speech
// model, the sentence that explains it, and the status chip. Pure.
import { PRODUCT_NAME } from '../../../bridge/product';
import { findCapabilities, pageCatalog, type ModelSelection } from '../../../catalog/catalog';
import { modelName, placeLabel } from '../../../ui/labels';
import type { ShellStatus } from '../frame/status';

export type Connection = 'checking' | 'online' | 'offline';

export interface SpeechProvider {
  id: string;
  name: string;
  configured: boolean;
  available: boolean;
  models?: string[];
}

export interface ReadinessInput {
  selection: ModelSelection;
  connection: Connection;
  providers: readonly SpeechProvider[];
  settingsOk: boolean;
  settingsRead: boolean;
}

export interface Readiness {
  provider: SpeechProvider | null;
  wrongLocalModel: boolean;
  configured: boolean;
  usable: boolean;
  reason: string | null;
  // The reason says what is not known yet rather than what is wrong (a cloud key that no transcript
  // has verified): a neutral note, not an error, and nothing to retry.
  reasonIsNote: boolean;
}

export const SETTINGS_UNAVAILABLE = 'Transcription settings are unavailable. Reconnect the backend; recording and saved audio remain available.';
// These two name the section as the settings window labels it ("Speech engine").
export const LOCAL_NOT_READY = 'The local model is not ready. Settings → Speech engine shows the actual model and runtime state.';
export const CLOUD_UNVERIFIED = 'Configured cloud provider; the first transcription is unverified and can be tried.';
export const CHOOSE_LOCAL = 'Choose and download or import a model in Settings → Speech engine. Recording remains available.';
export const NOTHING_CONFIGURED = 'No credentials or local model configured. Recording remains available.';

export function readiness({ selection, connection, providers, settingsOk, settingsRead }: ReadinessInput): Readiness {
  const provider = providers.find((p) => p.id === selection.provider) ?? null;
  const models = provider?.models ?? [];
  const wrongLocalModel = provider?.id === 'local' && models.length > 0 && !models.includes(selection.model);
  const configured = !wrongLocalModel && connection === 'online' && provider?.configured === true;
  const usable = configured && (provider?.id !== 'local' || provider.available);
  let reason: string | null;
  if (settingsRead && !settingsOk) reason = SETTINGS_UNAVAILABLE;
  else if (wrongLocalModel) reason = `Select the configured local model: ${models.join(', ')}.`;
  else if (provider?.configured && provider.id === 'local' && !provider.available) reason = LOCAL_NOT_READY;
  else if (provider?.configured && provider.available) reason = null;
  else if (provider?.configured) reason = CLOUD_UNVERIFIED;
  else if (selection.provider === 'local') reason = CHOOSE_LOCAL;
  else reason = NOTHING_CONFIGURED;
  return { provider, wrongLocalModel, configured, usable, reason, reasonIsNote: reason === CLOUD_UNVERIFIED };
}

export function speechModelName(selection: ModelSelection): string {
  if (selection.provider === 'local') return modelName(selection.model);
  return findCapabilities(pageCatalog, selection)?.display_name ?? selection.model;
}

export interface ChipInput {
  recording: boolean;
  busy: boolean;
  connection: Connection;
  readiness: Readiness;
  selection: ModelSelection;
}

const OPEN_MODEL_SETTINGS = 'Open model settings';

export function statusChip({ recording, busy, connection, readiness: r, selection }: ChipInput): ShellStatus {
  if (recording) return { tone: 'busy', title: 'Recording', detail: 'Listening · audio is saved as it is captured', action: OPEN_MODEL_SETTINGS };
  if (busy) return { tone: 'busy', title: 'Working', detail: 'Turning your words into text', action: OPEN_MODEL_SETTINGS };
  if (connection === 'online' && r.usable) {
    const where = selection.provider === 'local' ? placeLabel() : r.provider?.name || 'cloud';
    return { tone: 'online', title: 'Ready', detail: `${speechModelName(selection)} · ${where}`, action: OPEN_MODEL_SETTINGS };
  }
  if (connection === 'online' && r.configured) {
    return { tone: 'warn', title: 'Model not ready', detail: `${PRODUCT_NAME} will try to transcribe. Your recording is kept if it cannot finish.`, action: OPEN_MODEL_SETTINGS };
  }
  if (connection === 'online') return { tone: 'warn', title: 'Model not ready', detail: 'Recording still works, but nothing will be transcribed.', action: OPEN_MODEL_SETTINGS };
  if (connection === 'offline') {
    return { tone: 'offline', title: 'Offline', detail: `${PRODUCT_NAME} can't reach its speech service. Recording still works and your audio is safe.`, action: 'Reconnect' };
  }
  return { tone: 'checking', title: 'Connecting…', detail: `Starting ${PRODUCT_NAME}'s speech service.`, action: 'Check again' };
}
