// The one door to the native shell: the global shell object the window shell injects before any
// page script runs, the test for desktop mode, and the command and event wrappers. Components
// never read window globals themselves. Pages call commands through the typed door in ipc.ts.
import type { CommandName, EventName } from './ipc.generated';

export interface ShellEvent {
  payload: unknown;
}

export interface ShellObject {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: ShellEvent) => void): Promise<() => void>;
}

// The property the shell injects on the page's window.
export const SHELL_GLOBAL = '__PELLWICK_SHELL__';

// The origins under which the shell serves its local documents: its own page scheme with the host
// "localhost", and the http and https forms of its local host name.
export const LOCAL_ORIGINS: readonly string[] = [
  'pellwick://localhost',
  'http://pellwick.localhost',
  'https://pellwick.localhost',
];

export const NATIVE_HOST_UNAVAILABLE = 'Native host unavailable.';

interface HostWindow {
  location: { origin: string };
  [SHELL_GLOBAL]?: unknown;
}

function hostWindow(): HostWindow | undefined {
  return typeof window === 'undefined' ? undefined : (window as unknown as HostWindow);
}

function isShellObject(value: unknown): value is ShellObject {
  if (typeof value !== 'object' || value === null) return false;
  const candidate = value as { invoke?: unknown; listen?: unknown };
  return typeof candidate.invoke === 'function' && typeof candidate.listen === 'function';
}

function shell(): ShellObject | undefined {
  const w = hostWindow();
  if (w === undefined || !LOCAL_ORIGINS.includes(w.location.origin)) return undefined;
  const candidate = w[SHELL_GLOBAL];
  return isShellObject(candidate) ? candidate : undefined;
}

export function isDesktop(): boolean {
  return shell() !== undefined;
}

// The command's answer, unread: callers check its shape before reading a field.
export function invokeNative(command: CommandName, args: Record<string, unknown> = {}): Promise<unknown> {
  const host = shell();
  if (host === undefined) return Promise.reject(new Error(NATIVE_HOST_UNAVAILABLE));
  return host.invoke(command, args);
}

export function listenNative(event: EventName, handler: (payload: unknown) => void): Promise<() => void> {
  const host = shell();
  if (host === undefined) return Promise.reject(new Error(NATIVE_HOST_UNAVAILABLE));
  return host.listen(event, (e) => handler(e.payload));
}

// The sentence to show for a failed command: command bodies refuse with a plain sentence, which is
// shown unchanged; anything else gets the caller's own sentence.
export function refusalSentence(error: unknown, fallback: string): string {
  return typeof error === 'string' && error.trim() !== '' ? error : fallback;
}
