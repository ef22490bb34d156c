// The shell's command and event doors as one injectable value, typed by the IPC schema: production
// passes the bridge's desktop link, tests a scripted shell.
import { desktopLink, type IpcLink } from '../bridge/ipc';

export type NativeLink = IpcLink;

export const nativeLink: NativeLink = desktopLink;

// The sentence carried by a failure: a refusal string as it came, an error's message, else none.
export function failureText(error: unknown): string | null {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return null;
}
