// The dock's level meter: a sliding window of the latest microphone levels. Pure; the screen runs
// the 100 ms check and feeds the session's level messages.

export const LEVEL_WINDOW = 56;
const QUIET_AFTER_MS = 400;

// 0 at −60 dBFS and below, 1 at 0 dBFS; a non-finite or non-positive rms is silence.
export function levelOf(rms: number): number {
  if (!Number.isFinite(rms) || rms <= 0) return 0;
  const level = (20 * Math.log10(rms) + 60) / 60;
  return Math.min(1, Math.max(0, level));
}

export class LevelWindow {
  private values: number[];
  private lastAt: number | null = null;

  constructor(readonly size: number = LEVEL_WINDOW) {
    this.values = new Array<number>(size).fill(0);
  }

  levels(): readonly number[] {
    return this.values;
  }

  latest(): number {
    return this.values[this.values.length - 1] ?? 0;
  }

  push(rms: number, now: number): void {
    this.values = [...this.values.slice(1), levelOf(rms)];
    this.lastAt = now;
  }

  // Run every 100 ms: a meter that heard nothing for a while falls flat. Answers whether it changed.
  check(now: number): boolean {
    if (this.lastAt === null || now - this.lastAt <= QUIET_AFTER_MS) return false;
    this.reset();
    return true;
  }

  reset(): void {
    this.values = new Array<number>(this.size).fill(0);
    this.lastAt = null;
  }
}
