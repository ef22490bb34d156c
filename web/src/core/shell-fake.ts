// A scripted native shell for tests: commands answer from a handler table (a thrown string is the
// shell's refusal sentence), every call is recorded, and the test sends events to the listeners.
import type { NativeLink } from './link';

export type FakeHandler = (args: Record<string, unknown>) => unknown;

export interface FakeCall {
  command: string;
  args: Record<string, unknown>;
}

export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(error: unknown): void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export class FakeShell implements NativeLink {
  readonly calls: FakeCall[] = [];
  readonly handlers = new Map<string, FakeHandler>();
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();

  async invoke(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
    const copy = structuredClone(args);
    this.calls.push({ command, args: copy });
    const handler = this.handlers.get(command);
    if (handler === undefined) throw 'Untrusted document.';
    return structuredClone(await handler(copy));
  }

  async listen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
    const set = this.listeners.get(event) ?? new Set();
    set.add(handler);
    this.listeners.set(event, set);
    return () => set.delete(handler);
  }

  emit(event: string, payload: unknown): number {
    const set = this.listeners.get(event);
    for (const handler of [...(set ?? [])]) handler(structuredClone(payload));
    return set?.size ?? 0;
  }

  listening(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  called(command: string): FakeCall[] {
    return this.calls.filter((c) => c.command === command);
  }

  // The order of the commands called so far, without the frequent status reads.
  trail(): string[] {
    return this.calls.map((c) => c.command).filter((c) => c !== 'capture_status');
  }
}
