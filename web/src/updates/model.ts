// The page's side of self-update: the update view the native side answers, the hook state that
// polls it, schedules the checks and runs the update commands, and what the update panel says.
// The hook runs on the page's thread with an injected clock; its timers end with `stop`.
import { isRecord } from '../bridge/api';
import type { CommandName } from '../bridge/ipc.generated';
import type { Clock, TimerHandle } from '../core/clock';
import { failureText, type NativeLink } from '../core/link';
import { keepSame } from '../core/same';
import { createStore, type Store } from '../core/store';
import { documentVisibility, type PageVisibility } from '../core/visibility';

export interface UpdateView {
  stage: string;
  installed: string;
  available: string | null;
  notes: string | null;
  downloaded: number;
  total: number | null;
  // Seconds since the Unix epoch of the last successful check.
  checked_at: number | null;
  error: string | null;
}

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const str = (v: unknown) => (typeof v === 'string' && v !== '' ? v : null);

export function readUpdateView(value: unknown): UpdateView | null {
  if (!isRecord(value)) return null;
  return {
    stage: typeof value.stage === 'string' ? value.stage : 'unchecked',
    installed: typeof value.installed === 'string' ? value.installed : '',
    available: str(value.available),
    notes: str(value.notes),
    downloaded: num(value.downloaded) ?? 0,
    total: num(value.total) && (num(value.total) as number) > 0 ? (num(value.total) as number) : null,
    checked_at: num(value.checked_at),
    error: str(value.error),
  };
}

// The update commands `action` runs; each answers the new view, except the cancel, after which
// the status is read.
export const CHECK: CommandName = 'updates_check';
export const DOWNLOAD: CommandName = 'updates_download';
export const INSTALL: CommandName = 'updates_install';
export const CANCEL: CommandName = 'updates_cancel';
export const STATUS: CommandName = 'updates_status';
export type UpdateCommand = CommandName;

export const STATUS_EVERY_MS = 1000;
export const FIRST_CHECK_MS = 10_000;
export const CHECK_EVERY_MS = 21_600_000;

export interface UpdatesState {
  view: UpdateView | null;
  error: string | null;
  acting: boolean;
}

export class Updates implements Store<UpdatesState> {
  private readonly state = createStore<UpdatesState>({ view: null, error: null, acting: false });
  private timers: TimerHandle[] = [];
  private stopped = true;
  // The next status read, while one is due.
  private pollTimer: TimerHandle | null = null;
  private unlisten: (() => void) | null = null;

  constructor(
    private readonly link: Pick<NativeLink, 'invoke'>,
    private readonly clock: Clock,
    private readonly visibility: PageVisibility = documentVisibility,
  ) {}

  get = () => this.state.get();
  subscribe = (listener: () => void) => this.state.subscribe(listener);

  // Reads the status at once and every second while the page is on screen, and checks 10 s from
  // now and every 6 hours after. Nobody sees the status of a hidden page: its reads wait until the
  // page is shown again, and the first comes at once then.
  start(): void {
    if (!this.stopped) return;
    this.stopped = false;
    const poll = () => {
      this.pollTimer = null;
      if (this.visibility.hidden()) return;
      void this.read();
      this.pollTimer = this.after(STATUS_EVERY_MS, poll);
    };
    this.unlisten = this.visibility.listen(() => {
      if (!this.stopped && this.pollTimer === null && !this.visibility.hidden()) poll();
    });
    poll();
    const check = () => {
      void this.action(CHECK);
      this.after(CHECK_EVERY_MS, check);
    };
    this.after(FIRST_CHECK_MS, check);
  }

  stop(): void {
    this.stopped = true;
    this.unlisten?.();
    this.unlisten = null;
    this.pollTimer = null;
    this.timers.forEach((t) => this.clock.clearTimeout(t));
    this.timers = [];
  }

  async action(command: UpdateCommand): Promise<void> {
    this.update({ acting: true, error: null });
    try {
      if (command === CANCEL) {
        await this.link.invoke(CANCEL);
        await this.read();
      } else {
        const view = readUpdateView(await this.link.invoke(command));
        if (view !== null) this.update({ view });
      }
    } catch (error) {
      this.update({ error: failureText(error) ?? String(error) });
    } finally {
      this.update({ acting: false });
    }
  }

  private async read(): Promise<void> {
    try {
      const view = readUpdateView(await this.link.invoke(STATUS));
      if (view !== null) this.update({ view });
    } catch {
      // The last view stays.
    }
  }

  private after(ms: number, run: () => void): TimerHandle | null {
    if (this.stopped) return null;
    const handle = this.clock.setTimeout(() => {
      this.timers = this.timers.filter((t) => t !== handle);
      if (!this.stopped) run();
    }, ms);
    this.timers.push(handle);
    return handle;
  }

  // The status read every second is mostly the same: then nothing changes and nothing renders.
  private update(change: Partial<UpdatesState>): void {
    const now = this.state.get();
    this.state.set(keepSame(now, { ...now, ...change }));
  }
}

// ---- the update panel ----

export function stageOf(view: UpdateView | null): string {
  return view?.stage ?? 'unchecked';
}

export function isBusy(s: UpdatesState): boolean {
  const stage = stageOf(s.view);
  return s.acting || stage === 'checking' || stage === 'downloading' || stage === 'installing';
}

export function problemOf(s: UpdatesState): string | null {
  return s.error ?? s.view?.error ?? null;
}

export function headline(s: UpdatesState, product: string): string {
  const stage = stageOf(s.view);
  const problem = problemOf(s);
  const available = s.view?.available ?? null;
  if (problem !== null && stage === 'error') return 'Could not check for updates';
  if (problem !== null) return 'Update failed';
  if (stage === 'ready') return 'Ready to install';
  if (stage === 'downloading') return available === null ? 'Downloading' : `Downloading ${available}`;
  if (stage === 'installing') return 'Preparing to update and restart';
  if (stage === 'checking') return 'Checking for updates';
  if (available !== null) return `Version ${available} is available`;
  if (stage === 'current') return `${product} is up to date`;
  return 'Not checked yet';
}

export function megabytes(bytes: number): string {
  return `${Math.round(bytes / 1024 / 1024)} MB`;
}

// The download bar: the share downloaded, or a fixed 35 % without a total.
export function downloadBar(view: UpdateView): number {
  if (view.total === null) return 35;
  return Math.round((100 * view.downloaded) / view.total);
}

export function downloadLine(view: UpdateView): string {
  return view.total === null ? `${megabytes(view.downloaded)} downloaded` : `${megabytes(view.downloaded)} of ${megabytes(view.total)} downloaded`;
}

export function installedLine(view: UpdateView | null, localDateTime: (ms: number) => string): string {
  if (view === null) return 'Checking…';
  const checked = view.checked_at === null || view.checked_at <= 0 ? ' · no successful check yet' : ` · last checked ${localDateTime(view.checked_at * 1000)}`;
  return `Installed ${view.installed}${checked}`;
}

// The version a title bar pill or section state names: the available one, or "new".
export function readyVersion(s: UpdatesState): string | null {
  return stageOf(s.view) === 'ready' ? (s.view?.available ?? 'new') : null;
}

export function updateFlag(s: UpdatesState): { stage: 'none' | 'available' | 'ready'; version: string | null } {
  const stage = stageOf(s.view);
  if (stage === 'ready') return { stage: 'ready', version: s.view?.available ?? null };
  if (s.view?.available != null && stage !== 'installing') return { stage: 'available', version: s.view.available };
  return { stage: 'none', version: null };
}
