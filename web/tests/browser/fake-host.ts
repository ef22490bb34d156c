// A scripted stand-in for the native shell's global object: the page calls invoke and listen as it
// would in the application; invoke reaches a handler table on the test side (answers written from
// the native commands' contracts), and the test sends events to the page's listeners.
import type { Page } from 'playwright-core';

export type NativeAnswer = { value: unknown } | { refuse: string };
export type NativeHandler = (args: Record<string, unknown>) => NativeAnswer | Promise<NativeAnswer>;

export interface NativeCall {
  command: string;
  args: Record<string, unknown>;
}

// What the dispatcher answers for any command it does not know or the window may not call.
export const UNTRUSTED = 'Untrusted document.';

export function defaultNativeHandlers(): Map<string, NativeHandler> {
  return new Map<string, NativeHandler>([
    [
      'portable_status',
      () => ({
        value: {
          sync_available: false,
          last_import: null,
          kept: [],
          // As the native side answers while nobody is signed in.
          sync: null,
          theme: null,
        },
      }),
    ],
    [
      'portable_theme',
      (args) =>
        typeof args.id === 'string' && (args.kind === 'light' || args.kind === 'dark') ? { value: null } : { refuse: 'Unknown theme.' },
    ],
    ['preferences_theme', () => ({ value: null })],
    ['tray_menu_ready', () => ({ value: null })],
    ['overlay_action', (args) => (typeof args.action === 'string' ? { value: null } : { refuse: 'Invalid action.' })],
  ]);
}

// The whole desktop preferences document as the native side stores and sends it, with `more`
// over the defaults.
export function preferencesDocument(more: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    recording: 'Ctrl+Shift+Space',
    cancel: 'Ctrl+Shift+F10',
    toggle: true,
    paste_into: 'stop',
    preserve_clipboard: false,
    private_clipboard: false,
    visibility: 'recording',
    placement: 'bottom',
    position: null,
    scale: 1,
    reduced_motion: false,
    completion_hold_ms: 1200,
    auto_dismiss: true,
    panel_colors: null,
    ...more,
  };
}

// Runs in the page before its own scripts, as the shell's injected script does.
function installShell(global: string): void {
  type Handler = (event: { payload: unknown }) => void;
  const listeners = new Map<string, Set<Handler>>();
  const w = window as unknown as Record<string, unknown> & {
    __fakeHostInvoke(command: string, args: unknown): Promise<{ value: unknown } | { refuse: string }>;
  };
  w[global] = {
    invoke(command: string, args: Record<string, unknown>) {
      return w.__fakeHostInvoke(command, JSON.parse(JSON.stringify(args ?? {}))).then((answer) =>
        'refuse' in answer ? Promise.reject(answer.refuse) : answer.value,
      );
    },
    listen(event: string, handler: Handler) {
      const set = listeners.get(event) ?? new Set<Handler>();
      set.add(handler);
      listeners.set(event, set);
      return Promise.resolve(() => set.delete(handler));
    },
  };
  w.__fakeHostEmit = (event: string, payload: unknown) => {
    listeners.get(event)?.forEach((handler) => handler({ payload }));
    return listeners.get(event)?.size ?? 0;
  };
}

export class FakeHost {
  readonly calls: NativeCall[] = [];
  readonly handlers: Map<string, NativeHandler> = defaultNativeHandlers();
  private waiters: { command: string; resolve: (call: NativeCall) => void }[] = [];

  async attach(page: Page, global: string): Promise<void> {
    await page.exposeFunction('__fakeHostInvoke', async (command: string, args: Record<string, unknown>) => {
      const call = { command, args };
      this.calls.push(call);
      this.waiters.filter((w) => w.command === command).forEach((w) => w.resolve(call));
      this.waiters = this.waiters.filter((w) => w.command !== command);
      const handler = this.handlers.get(command);
      return handler ? handler(args) : { refuse: UNTRUSTED };
    });
    await page.addInitScript(installShell, global);
  }

  // Resolves with the first call of the command, already made or still to come.
  nextCall(command: string): Promise<NativeCall> {
    const done = this.calls.find((c) => c.command === command);
    if (done) return Promise.resolve(done);
    return new Promise((resolve) => this.waiters.push({ command, resolve }));
  }

  // Sends an event to the page's listeners; answers how many listened.
  emit(page: Page, event: string, payload: unknown): Promise<number> {
    return page.evaluate(
      ([e, p]) => (window as unknown as { __fakeHostEmit(e: string, p: unknown): number }).__fakeHostEmit(e, p),
      [event, payload] as const,
    );
  }
}
