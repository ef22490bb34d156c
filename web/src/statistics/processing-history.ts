// Loads the processing attempts of a set of jobs for the statistics: at most four requests in
// flight, the previous load aborted when the set changes, and jobs with a pending attempt read
// again every 3 s until none is pending. Runs on the page's event loop; `dispose` when the tab
// is left so nothing outlives it.
import { apiRequest } from '../bridge/api';
import { createStore, type Store } from '../core/store';
import type { Clock, TimerHandle } from '../core/clock';
import { readProcessingList, type ProcessingAttempt } from './attempts';

export const PROCESSING_WORKERS = 4;
export const PENDING_POLL_MS = 3000;
export const INVALID_PROCESSING = 'Invalid processing history';

export interface ProcessingState {
  attempts: ReadonlyMap<string, readonly ProcessingAttempt[]>;
  failed: ReadonlySet<string>;
  loading: boolean;
}

export type ProcessingRequest = (address: string, init: RequestInit) => Promise<unknown>;

const EMPTY: ProcessingState = { attempts: new Map(), failed: new Set(), loading: false };

export function processingAddress(jobId: string): string {
  return `/api/v1/jobs/${encodeURIComponent(jobId)}/processing`;
}

export class ProcessingHistory implements Store<ProcessingState> {
  private readonly store = createStore<ProcessingState>(EMPTY);
  private key: string | null = null;
  private ids: string[] = [];
  private load: { abort: AbortController; timer: TimerHandle | null } | null = null;

  constructor(
    private readonly clock: Clock,
    private readonly request: ProcessingRequest = apiRequest,
  ) {}

  get(): ProcessingState {
    return this.store.get();
  }

  subscribe(listener: () => void): () => void {
    return this.store.subscribe(listener);
  }

  // The same set in another order, or with repeats, is the same key and does not reload.
  setJobs(jobIds: readonly string[]): void {
    const ids = [...new Set(jobIds)].sort();
    const key = JSON.stringify(ids);
    if (key === this.key) return;
    this.key = key;
    this.ids = ids;
    this.start();
  }

  reload(): void {
    this.start();
  }

  dispose(): void {
    this.cancel();
    this.key = null;
  }

  private cancel(): void {
    if (this.load === null) return;
    this.load.abort.abort();
    if (this.load.timer !== null) this.clock.clearTimeout(this.load.timer);
    this.load = null;
  }

  private start(): void {
    this.cancel();
    const load = { abort: new AbortController(), timer: null as TimerHandle | null };
    this.load = load;
    this.store.set({ attempts: new Map(), failed: new Set(), loading: this.ids.length > 0 });
    if (this.ids.length > 0) void this.read(load, this.ids, new Map(), new Set());
  }

  private async read(
    load: NonNullable<ProcessingHistory['load']>,
    ids: readonly string[],
    attempts: Map<string, readonly ProcessingAttempt[]>,
    failed: Set<string>,
  ): Promise<void> {
    const queue = [...ids];
    const worker = async () => {
      for (let id = queue.shift(); id !== undefined && !load.abort.signal.aborted; id = queue.shift()) {
        try {
          const list = readProcessingList(await this.request(processingAddress(id), { signal: load.abort.signal }));
          if (list === null) throw new Error(INVALID_PROCESSING);
          attempts.set(id, list);
          failed.delete(id);
        } catch {
          failed.add(id);
        }
      }
    };
    await Promise.all(Array.from({ length: Math.min(PROCESSING_WORKERS, ids.length) }, worker));
    if (load.abort.signal.aborted || this.load !== load) return;
    this.store.set({ attempts: new Map(attempts), failed: new Set(failed), loading: false });
    const pending = [...attempts.entries()].filter(([, list]) => list.some((a) => a.state === 'pending')).map(([id]) => id);
    if (pending.length === 0) return;
    load.timer = this.clock.setTimeout(() => {
      load.timer = null;
      void this.read(load, pending, attempts, failed);
    }, PENDING_POLL_MS);
  }
}
