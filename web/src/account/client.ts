// `AccountClient`: follows the native account (its snapshot and `quillo-account` events) and runs
// the user's account operations, turning their failures into sentences. A view reads it as a store
// of { snapshot, notice, busy }. Runs on the page's event loop.
import { nativeLink, type NativeLink } from '../core/link';
import { createStore, type Store } from '../core/store';
import { Listening } from './listening';
import { readAccountEvent, readLocalCopy, readSnapshot, type AccountEvent, type AccountSnapshot, type LocalCopy, type LocalCopyChoice } from './records';
import { SESSION_EXPIRED, SIGN_OUT_FAILED, signInSentence, type Notice } from './sentences';

export interface AccountView {
  snapshot: AccountSnapshot | null;
  notice: Notice | null;
  busy: boolean;
}

// The account is shown as present when a snapshot exists and the service is not unavailable.
export function accountOffered(snapshot: AccountSnapshot | null): snapshot is AccountSnapshot {
  return snapshot !== null && snapshot.availability !== 'unavailable';
}

export const newAttemptId = (): string => crypto.randomUUID();

export class AccountClient implements Store<AccountView> {
  private readonly store = createStore<AccountView>({ snapshot: null, notice: null, busy: false });
  private lastSequence = -1;
  private snapshotFromEvent = false;
  private readonly listening = new Listening();

  constructor(
    private readonly link: NativeLink = nativeLink,
    private readonly newId: () => string = newAttemptId,
  ) {}

  get(): AccountView {
    return this.store.get();
  }
  subscribe(listener: () => void): () => void {
    return this.store.subscribe(listener);
  }

  // Listens first, then reads the snapshot, so no change between the two is missed; an event's
  // snapshot that arrives before the read's answer is newer than it.
  async start(): Promise<void> {
    await this.listening.attach(() => this.link.listen('quillo-account', (payload) => this.handle(readAccountEvent(payload))));
    if (this.listening.closed) return;
    try {
      const snapshot = readSnapshot(await this.link.invoke('account_snapshot'));
      if (!this.listening.closed && !this.snapshotFromEvent && snapshot !== null) this.update({ snapshot });
    } catch {
      // No snapshot: the section treats the service as absent.
    }
  }

  // Detaches the listener, also one whose attachment completes after this.
  close(): void {
    this.listening.close();
  }

  handle(event: AccountEvent | null): void {
    if (this.listening.closed || event === null || event.sequence <= this.lastSequence) return;
    this.lastSequence = event.sequence;
    switch (event.type) {
      case 'auth_snapshot':
        this.snapshotFromEvent = true;
        this.update({ snapshot: event.snapshot });
        break;
      case 'sign_in_finished':
        if (event.outcome === 'success') this.update({ notice: null });
        else if (event.outcome === 'cancelled') this.update({ notice: { tone: 'info', text: signInSentence('cancelled') } });
        else this.update({ notice: { tone: 'alert', text: signInSentence(event.error) } });
        break;
      case 'session_invalidated':
        if (event.reason === 'reauth_required') this.update({ notice: { tone: 'alert', text: SESSION_EXPIRED } });
        break;
      default:
        break;
    }
  }

  signIn(): Promise<void> {
    return this.run(() => this.link.invoke('account_sign_in', { attemptId: this.newId() }));
  }

  reauthenticate(): Promise<void> {
    return this.run(() => this.link.invoke('account_reauthenticate', { attemptId: this.newId() }));
  }

  // Names the running attempt; with none there is nothing to cancel and nothing is sent.
  cancelSignIn(): Promise<void> {
    const attemptId = this.get().snapshot?.attemptId ?? null;
    if (attemptId === null) return Promise.resolve();
    return this.run(() => this.link.invoke('account_cancel_sign_in', { attemptId }));
  }

  signOut(localCopy?: LocalCopyChoice): Promise<void> {
    return this.run(() => this.link.invoke('account_sign_out', localCopy === undefined ? {} : { localCopy }), SIGN_OUT_FAILED);
  }

  switchAccount(localCopy?: LocalCopyChoice): Promise<void> {
    const attemptId = this.newId();
    return this.run(() => this.link.invoke('account_switch', localCopy === undefined ? { attemptId } : { attemptId, localCopy }));
  }

  // The signed-in account's local copy summary, or null when it could not be read.
  async localCopy(): Promise<LocalCopy | null> {
    try {
      return readLocalCopy(await this.link.invoke('account_local_copy'));
    } catch {
      return null;
    }
  }

  // Busy on and the notice cleared while the command runs; a rejection becomes an alert.
  private async run(send: () => Promise<unknown>, failure?: string): Promise<void> {
    this.update({ busy: true, notice: null });
    try {
      await send();
    } catch (rejection) {
      this.update({ notice: { tone: 'alert', text: failure ?? signInSentence(rejection) } });
    } finally {
      this.update({ busy: false });
    }
  }

  private update(change: Partial<AccountView>): void {
    this.store.set({ ...this.store.get(), ...change });
  }
}
