// Same-origin requests to the local API under /api/v1 and the version-one envelope. No time-outs
// here: a caller that needs one passes an abort signal.

export class ApiRequestError extends Error {
  constructor(
    message: string,
    readonly status: number,
    readonly code: string | null = null,
  ) {
    super(message);
    this.name = 'ApiRequestError';
  }
}

export const INVALID_RESPONSE = 'The server returned an invalid response. Saved audio is still available.';

export function apiFetch(address: string, init?: RequestInit): Promise<Response> {
  return fetch(address, init);
}

export function envelopeInit(method: string, data: unknown): RequestInit {
  return {
    method,
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ api_version: '1', data }),
  };
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// A body that is not JSON counts as none.
export async function readJsonBody(response: Response): Promise<unknown> {
  try {
    return JSON.parse(await response.text()) as unknown;
  } catch {
    return undefined;
  }
}

export function statusSentence(status: number): string {
  return `Request failed (${status}). Saved audio is still available.`;
}

// The error envelope's sentence and code, when the body is one.
export function errorEnvelope(body: unknown): { message: string; code: string | null } | null {
  if (!isRecord(body) || body.api_version !== '1' || !isRecord(body.error)) return null;
  const { message, code } = body.error;
  if (typeof message !== 'string') return null;
  return { message, code: typeof code === 'string' ? code : null };
}

// The answer's `data`, unread: callers check its shape before reading a field.
export async function apiRequest(address: string, init?: RequestInit): Promise<unknown> {
  const response = await apiFetch(address, init);
  const body = await readJsonBody(response);
  if (response.status < 200 || response.status > 299) {
    const envelope = errorEnvelope(body);
    throw new ApiRequestError(envelope?.message ?? statusSentence(response.status), response.status, envelope?.code ?? null);
  }
  if (!isRecord(body) || body.api_version !== '1' || body.data === undefined || body.data === null) {
    throw new ApiRequestError(INVALID_RESPONSE, response.status);
  }
  return body.data;
}
