// A scripted native shell for tests: commands answer from a handler table (a thrown string is the
// shell's refusal sentence), every call is recorded, and the test sends events to the listeners.
// Calls go through the same typed door as the shell's, so answers and payloads are read as there.
import { typedLink, type ArgsParam, type CommandResult, type EventHandler, type RefusedHandler } from '../bridge/ipc';

export { commands } from '../bridge/ipc';
import type { CommandName, EventName } from '../bridge/ipc.generated';
import type { NativeLink } from './link';

export type FakeHandler = (args: Record<string, unknown>) => unknown;

export interface FakeCall {
  command: CommandName;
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
  readonly handlers = new Map<CommandName, FakeHandler>();
  private readonly listeners = new Map<EventName, Set<(payload: unknown) => void>>();
  private readonly typed = typedLink({
    invoke: (command, args) => this.answer(command, args),
    listen: (event, handler) => this.subscribe(event, handler),
  });

  invoke<C extends CommandName>(command: C, ...args: ArgsParam<C>): Promise<CommandResult<C>> {
    return this.typed.invoke(command, ...args);
  }

  listen<E extends EventName>(event: E, handler: EventHandler<E>, refused?: RefusedHandler): Promise<() => void> {
    return this.typed.listen(event, handler, refused);
  }

  emit(event: EventName, payload: unknown): number {
    const set = this.listeners.get(event);
    for (const handler of [...(set ?? [])]) handler(structuredClone(payload));
    return set?.size ?? 0;
  }

  listening(event: EventName): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  called(command: CommandName): FakeCall[] {
    return this.calls.filter((c) => c.command === command);
  }

  // The order of the commands called so far, without the frequent status reads.
  trail(): CommandName[] {
    const status: CommandName = 'capture_status';
    return this.calls.map((c) => c.command).filter((c) => c !== status);
  }

  private async answer(command: CommandName, args: Record<string, unknown>): Promise<unknown> {
    const copy = structuredClone(args);
    this.calls.push({ command, args: copy });
    const handler = this.handlers.get(command);
    if (handler === undefined) throw 'Untrusted document.';
    return structuredClone(await handler(copy));
  }

  private async subscribe(event: EventName, handler: (payload: unknown) => void): Promise<() => void> {
    const set = this.listeners.get(event) ?? new Set();
    set.add(handler);
    this.listeners.set(event, set);
    return () => set.delete(handler);
  }
}
