// `AccountTasks`: follows the sensitive account operations that run as native tasks (their
// `quillo-account-task` events and the `account_tasks` overview) and starts new ones. A view reads
// it as a store. Runs on the page's event loop.
import { nativeLink, type NativeLink } from '../core/link';
import { createStore, type Store } from '../core/store';
import { newAttemptId } from './client';
import { Listening } from './listening';
import { isFinal, readTask, readTaskOverview, type AccountTask, type LocalCopyChoice, type SensitiveAction } from './records';
import { signInSentence } from './sentences';

export interface TasksView {
  // Whether the account service is configured; null until the overview was read once.
  configured: boolean | null;
  latest: AccountTask | null;
  unfinished: AccountTask[];
  // While the latest task is not final, or a start is on its way.
  busy: boolean;
  // The sentence of the last start's refusal.
  refusal: string | null;
}

export class AccountTasks implements Store<TasksView> {
  private readonly store = createStore<TasksView>({ configured: null, latest: null, unfinished: [], busy: false, refusal: null });
  private starting = false;
  private readonly listening = new Listening();

  constructor(
    private readonly link: NativeLink = nativeLink,
    private readonly newId: () => string = newAttemptId,
  ) {}

  get(): TasksView {
    return this.store.get();
  }
  subscribe(listener: () => void): () => void {
    return this.store.subscribe(listener);
  }

  async start(): Promise<void> {
    await this.listening.attach(() => this.link.listen('quillo-account-task', (payload) => this.handle(readTask(payload))));
    if (!this.listening.closed) await this.refresh();
  }

  close(): void {
    this.listening.close();
  }

  handle(task: AccountTask | null): void {
    if (this.listening.closed || task === null) return;
    this.update({ latest: task });
    if (isFinal(task.state)) void this.refresh();
  }

  // Reads the overview again; a failed read keeps what was there.
  async refresh(): Promise<void> {
    try {
      const overview = readTaskOverview(await this.link.invoke('account_tasks'));
      if (overview !== null && !this.listening.closed) this.update({ configured: overview.configured, unfinished: overview.unfinished });
    } catch {
      // Kept as it was.
    }
  }

  // Starts an operation after a fresh Google confirmation; its progress arrives as task events.
  async begin(action: SensitiveAction, localCopy?: LocalCopyChoice): Promise<void> {
    this.starting = true;
    this.update({ refusal: null });
    const attemptId = this.newId();
    try {
      await this.link.invoke('account_sensitive', localCopy === undefined ? { attemptId, action } : { attemptId, action, localCopy });
    } catch (rejection) {
      this.update({ refusal: signInSentence(rejection) });
    } finally {
      this.starting = false;
      this.update({});
    }
  }

  private update(change: Partial<TasksView>): void {
    const next = { ...this.store.get(), ...change };
    next.busy = this.starting || (next.latest !== null && !isFinal(next.latest.state));
    this.store.set(next);
  }
}
