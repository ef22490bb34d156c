// The client of the setup routes that the setup panel, the guide and the key sections share. Every
// failure comes back as a SetupError whose message is the sentence to show.
import { apiFetch, envelopeInit, isRecord, readJsonBody } from '../bridge/api';
import { PRODUCT_NAME } from '../bridge/product';
import { INVALID_SETUP, parseSetupView, type ExecutionChoice, type SetupSettings, type SetupView } from './view';

export class SetupError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'SetupError';
  }
}

export const STILL_SWITCHING = `${PRODUCT_NAME} is still switching models. Try that again in a moment.`;
export const NOTHING_TO_CHECK = 'No key is stored for this provider yet, so there is nothing to check.';
export const UNKNOWN_MODEL = 'Unknown model.';
export const UNREACHABLE = 'Transcription setup could not be reached. Your choices are still here; try again.';

const BY_CODE: Readonly<Record<string, string>> = {
  unsupported_capability: 'This model does not support the selected speech language. Choose a compatible model or language.',
  idempotency_conflict: 'Wait for inference, downloads or verification to finish. Cancel a download before deleting its files.',
  invalid_request: 'The setup request was rejected. Refresh and try again.',
};

// The sentence for a refused setup request: the call's own override for its code, then the
// shared code sentences, then the status.
export function setupErrorSentence(status: number, code: string | null, overrides: Readonly<Record<string, string>> = {}): string {
  if (code !== null) {
    if (Object.hasOwn(overrides, code)) return overrides[code]!;
    if (Object.hasOwn(BY_CODE, code)) return BY_CODE[code]!;
  }
  if (status === 503) return `${PRODUCT_NAME}’s backend is unavailable. Saved audio and text remain on this device.`;
  return UNREACHABLE;
}

export type ModelAction = 'download' | 'cancel' | 'verify' | 'delete';
export type RuntimeAction = 'stop' | 'retry';

const MODEL_ID = /^[a-z0-9-]{1,64}$/;

type Fetch = (address: string, init?: RequestInit) => Promise<Response>;

// What the setup screens call; tests answer it with a scripted service.
export interface SetupApi {
  load(): Promise<SetupView>;
  saveExecution(value: ExecutionChoice): Promise<SetupView>;
  saveSettings(settings: SetupSettings): Promise<unknown>;
  modelAction(id: string, action: ModelAction): Promise<SetupView>;
  runtimeAction(action: RuntimeAction): Promise<SetupView>;
  checkCloud(provider: string): Promise<SetupView>;
}

export class SetupClient implements SetupApi {
  constructor(private readonly fetch: Fetch = apiFetch) {}

  load(): Promise<SetupView> {
    return this.view('/api/v1/setup');
  }

  saveExecution(value: ExecutionChoice): Promise<SetupView> {
    return this.view('/api/v1/setup/execution', envelopeInit('PUT', value));
  }

  // Answers the saved settings, not a view.
  async saveSettings(settings: SetupSettings): Promise<unknown> {
    return this.data('/api/v1/settings', envelopeInit('PUT', settings), { idempotency_conflict: STILL_SWITCHING });
  }

  modelAction(id: string, action: ModelAction): Promise<SetupView> {
    if (!MODEL_ID.test(id)) return Promise.reject(new SetupError(UNKNOWN_MODEL));
    return this.view(`/api/v1/setup/models/${id}/${action}`, { method: 'POST' });
  }

  runtimeAction(action: RuntimeAction): Promise<SetupView> {
    return this.view(`/api/v1/setup/runtime/${action}`, { method: 'POST' });
  }

  checkCloud(provider: string): Promise<SetupView> {
    return this.view(`/api/v1/setup/cloud/${encodeURIComponent(provider)}/test`, { method: 'POST' }, { provider_unavailable: NOTHING_TO_CHECK });
  }

  private async view(address: string, init?: RequestInit, overrides?: Readonly<Record<string, string>>): Promise<SetupView> {
    const view = parseSetupView(await this.data(address, init, overrides));
    if (view === null) throw new SetupError(INVALID_SETUP);
    return view;
  }

  private async data(address: string, init?: RequestInit, overrides: Readonly<Record<string, string>> = {}): Promise<unknown> {
    let response: Response;
    try {
      response = await this.fetch(address, init);
    } catch {
      throw new SetupError(UNREACHABLE);
    }
    const body = await readJsonBody(response);
    if (response.status < 200 || response.status > 299) {
      const error = isRecord(body) && isRecord(body.error) ? body.error : null;
      const code = error !== null && typeof error.code === 'string' ? error.code : null;
      throw new SetupError(setupErrorSentence(response.status, code, overrides));
    }
    if (!isRecord(body) || body.api_version !== '1' || body.data === undefined) throw new SetupError(INVALID_SETUP);
    return body.data;
  }
}
