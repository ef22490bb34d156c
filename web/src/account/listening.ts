// One listener of a follower that may be closed at any time: a listener whose attachment completes
// after the close is detached at once, so nothing is heard once the view is gone.
export class Listening {
  private unlisten: (() => void) | null = null;
  closed = false;

  // A failed attachment leaves the follower without events; its reads still work.
  async attach(listen: () => Promise<() => void>): Promise<void> {
    try {
      const unlisten = await listen();
      if (this.closed) unlisten();
      else this.unlisten = unlisten;
    } catch {
      // No events.
    }
  }

  close(): void {
    this.closed = true;
    this.unlisten?.();
    this.unlisten = null;
  }
}
