// The stand-in for the shell object when the panel page runs as the settings' live preview: the
// page registers its listeners as usual, its parent's window messages are delivered to them, and
// every command resolves to nothing, so the controls and the page's answers do no harm.
import { previewMessage } from './model';

// The query key that turns the page into a preview.
export function isPreview(search: string): boolean {
  return new URLSearchParams(search).has('preview');
}

type Handler = (payload: unknown) => void;

export class PreviewShell {
  private readonly handlers = new Map<string, Handler[]>();

  invoke(_command: string, _args: Record<string, unknown>): Promise<unknown> {
    return Promise.resolve(undefined);
  }

  listen(event: string, handler: Handler): Promise<() => void> {
    this.handlers.set(event, [...(this.handlers.get(event) ?? []), handler]);
    return Promise.resolve(() => {
      this.handlers.set(event, (this.handlers.get(event) ?? []).filter((h) => h !== handler));
    });
  }

  // A window message, delivered only when it comes from the parent window, the page's own origin
  // and the preview; the number of handlers it reached.
  deliver(event: { source: unknown; origin: string; data: unknown }, parent: unknown, origin: string): number {
    const message = previewMessage(event, parent, origin);
    if (message === undefined) return 0;
    const handlers = this.handlers.get(message.name) ?? [];
    handlers.forEach((handler) => handler(message.payload));
    return handlers.length;
  }
}
