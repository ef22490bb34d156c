// A clock for tests: time moves only when the test advances it, and each due timer runs in order
// with every promise it started settled before the next one fires.
import type { Clock, TimerHandle } from './clock';

interface Timer {
  id: number;
  at: number;
  run: () => void;
}

// Lets every queued promise reaction (and the I/O callbacks of node) run.
export function settle(): Promise<void> {
  return new Promise((done) => setImmediate(done));
}

export class FakeClock implements Clock {
  private time: number;
  private next = 1;
  private timers: Timer[] = [];

  constructor(start = 1_700_000_000_000) {
    this.time = start;
  }

  now(): number {
    return this.time;
  }

  setTimeout(run: () => void, ms: number): TimerHandle {
    const id = this.next++;
    this.timers.push({ id, at: this.time + Math.max(0, ms), run });
    return id;
  }

  clearTimeout(handle: TimerHandle): void {
    this.timers = this.timers.filter((t) => t.id !== handle);
  }

  pending(): number {
    return this.timers.length;
  }

  // Moves time forward by `ms`, firing the timers that fall due on the way.
  async advance(ms: number): Promise<void> {
    const end = this.time + ms;
    await settle();
    for (;;) {
      const due = this.timers.filter((t) => t.at <= end).sort((a, b) => a.at - b.at || a.id - b.id)[0];
      if (due === undefined) break;
      this.timers = this.timers.filter((t) => t !== due);
      this.time = Math.max(this.time, due.at);
      due.run();
      await settle();
    }
    this.time = end;
    await settle();
  }
}
