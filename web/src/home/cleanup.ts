// The reader's cleanup runner: starts a cleanup of the newest job and, while its cleanup is
// pending, reads the job again (first after 500 ms, then 1,000 ms after each answer) and hands each
// answer on. A start while one is in flight sends nothing. Runs on the page's event loop.
import type { Clock, TimerHandle } from '../core/clock';
import type { Job } from '../jobs/job';
import { cleanupState } from './versions';

export const CLEANUP_FIRST_POLL_MS = 500;
export const CLEANUP_POLL_MS = 1000;
export const CLEANUP_REFRESH_FAILED = 'Cleanup status could not be refreshed. The original transcript is available; retrying is safe.';
export const CLEANUP_FAILED = 'Cleanup failed. The original transcript is available.';

export interface CleanupDeps {
  clock: Clock;
  // Both throw with the sentence to show.
  start(jobId: string): Promise<Job>;
  read(jobId: string): Promise<Job>;
  changed(job: Job): void;
  // The runner's error sentence and whether a start is in flight.
  status(state: CleanupStatus): void;
}

export interface CleanupStatus {
  sending: boolean;
  error: string | null;
}

export function cleanupPending(job: Job | null): boolean {
  return job !== null && job.status.state === 'succeeded' && cleanupState(job) === 'pending';
}

export class JobCleanup {
  private timer: TimerHandle | null = null;
  private polling: string | null = null;
  private state: CleanupStatus = { sending: false, error: null };
  private disposed = false;

  constructor(private readonly deps: CleanupDeps) {}

  // Called with each newest job record the reader gets.
  follow(job: Job | null): void {
    if (this.disposed) return;
    if (!cleanupPending(job)) {
      this.stopPolling();
      return;
    }
    if (job !== null && this.polling !== job.id) {
      this.stopPolling();
      this.polling = job.id;
      this.schedule(job.id, CLEANUP_FIRST_POLL_MS);
    }
  }

  async start(jobId: string): Promise<void> {
    if (this.state.sending || this.disposed) return;
    this.set({ sending: true, error: null });
    try {
      const job = await this.deps.start(jobId);
      if (this.disposed) return;
      this.set({ sending: false, error: null });
      this.deps.changed(job);
      this.follow(job);
    } catch (error) {
      if (this.disposed) return;
      const message = error instanceof Error && error.message !== '' ? error.message : CLEANUP_FAILED;
      this.set({ sending: false, error: message });
    }
  }

  dispose(): void {
    this.disposed = true;
    this.stopPolling();
  }

  private schedule(jobId: string, ms: number): void {
    this.timer = this.deps.clock.setTimeout(() => {
      this.timer = null;
      void this.poll(jobId);
    }, ms);
  }

  private async poll(jobId: string): Promise<void> {
    let job: Job | null = null;
    try {
      job = await this.deps.read(jobId);
    } catch {
      if (this.disposed || this.polling !== jobId) return;
      this.set({ ...this.state, error: CLEANUP_REFRESH_FAILED });
      this.schedule(jobId, CLEANUP_POLL_MS);
      return;
    }
    if (this.disposed || this.polling !== jobId) return;
    if (this.state.error === CLEANUP_REFRESH_FAILED) this.set({ ...this.state, error: null });
    this.deps.changed(job);
    if (cleanupPending(job)) this.schedule(jobId, CLEANUP_POLL_MS);
    else this.polling = null;
  }

  private stopPolling(): void {
    if (this.timer !== null) this.deps.clock.clearTimeout(this.timer);
    this.timer = null;
    this.polling = null;
  }

  private set(state: CleanupStatus): void {
    this.state = state;
    this.deps.status(state);
  }
}
