// The shell's command and event doors as one injectable value: production passes the bridge's
// wrappers, tests a scripted shell.
import { invokeNative, listenNative } from '../bridge/host';

export interface NativeLink {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
}

export const nativeLink: NativeLink = { invoke: invokeNative, listen: listenNative };

// The sentence carried by a failure: a refusal string as it came, an error's message, else none.
export function failureText(error: unknown): string | null {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return null;
}
