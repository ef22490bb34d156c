import { describe, expect, it } from 'vitest';
import { settle } from '../core/clock-fake';
import { commands, deferred, FakeShell } from '../core/shell-fake';
import { AccountClient } from './client';
import { readSnapshot, readTask, readTaskOverview, TASK_STATES, type AccountSnapshot, type AccountTask, type SensitiveAction } from './records';
import {
  afterProbe,
  canConfirm,
  cardView,
  choiceLegend,
  chosenCopy,
  dialogAction,
  deleteCloudDialog,
  sessionsNote,
  showsChoice,
  toggleCategory,
  unfinishedRow,
  unsyncedLine,
} from './section';
import { SIGN_IN_CODES, signInSentence, taskFailureSentence, taskNotice, TASK_FAILURE_CODES } from './sentences';
import { AccountTasks } from './tasks';
import { GUEST } from './fixtures';

const SIGNED_IN: AccountSnapshot = {
  ...GUEST,
  state: 'signed_in',
  generation: 2,
  accountKey: { projectId: 'p', uid: 'u1' },
  display: { name: 'Ada Lovelace', email: 'ada@example.com' },
};
const ATTEMPT = '6f1c2d3e-4a5b-4c6d-8e7f-901234567890';

const event = (sequence: number, type: string, rest: object = {}) => ({ version: 1, sequence, generation: 1, type, ...rest });
const task = (state: AccountTask['state'], action: SensitiveAction = { kind: 'delete_account' }, error: string | null = null): AccountTask => ({
  operationId: 'op-1',
  action,
  state,
  error,
});

function ids(): () => string {
  let n = 0;
  return () => `00000000-0000-4000-8000-${String(++n).padStart(12, '0')}`;
}

describe('sentences', () => {
  it.each([
    ['not_configured', 'This build has no Google sign-in configuration.'],
    ['cancelled', 'Sign-in was cancelled. Nothing changed.'],
    ['timed_out', 'Google did not return to Pellwick Ziduvid within three minutes. Try again.'],
    ['offline', 'Google could not be reached. Check your connection and try again.'],
    ['provider_rejected', 'Google or Firebase declined this sign-in.'],
    ['invalid_response', 'The sign-in reply could not be verified, so nothing was saved.'],
    ['reauth_required', 'Sign in again with the same Google account.'],
    ['unavailable', 'Sign-in could not start. Close any open sign-in and try again.'],
  ])('sign-in code %s', (code, sentence) => {
    expect(signInSentence(code)).toBe(sentence);
  });

  it('counts any other rejection as unavailable', () => {
    expect(SIGN_IN_CODES).toHaveLength(8);
    for (const odd of ['stale', 'Untrusted document.', '', 7, null, new Error('cancelled'), { code: 'offline' }, 'constructor']) {
      expect(signInSentence(odd)).toBe('Sign-in could not start. Close any open sign-in and try again.');
    }
  });

  it.each([
    ['not_configured', 'This build has no account service configured.'],
    ['reauth_required', 'Google needs you to confirm it is you again. Try again.'],
    ['cancelled', 'Stopped: the Google confirmation was cancelled or the signed-in account changed.'],
    ['offline', "Pellwick Ziduvid's account service could not be reached. Check your connection and try again."],
    ['unavailable', 'The account service is unavailable right now. Try again later.'],
    ['stale', 'Your account changed on another device. Review your choice and try again.'],
    ['account_unavailable', 'This Quillo account is already being deleted.'],
    ['rate_limited', 'Too many requests. Wait a minute and try again.'],
    ['refused', 'The account service refused this request. Nothing was changed.'],
    ['invalid_response', 'The account service sent an unexpected reply, so nothing was assumed. Try again.'],
  ])('task failure %s, also as the notice of a failed task', (code, sentence) => {
    expect(taskFailureSentence(code)).toBe(sentence);
    expect(taskNotice(task('failed', { kind: 'revoke_sessions' }, code))).toEqual({ tone: 'alert', text: sentence });
  });

  it('reads a failed task without a known code as unavailable', () => {
    expect(TASK_FAILURE_CODES).toHaveLength(10);
    for (const code of [null, 'timed_out', 'toString', '']) {
      expect(taskNotice(task('failed', { kind: 'delete_account' }, code)).text).toBe('The account service is unavailable right now. Try again later.');
    }
  });

  const deleting = 'Deleting from the cloud. This can take a few minutes; you can keep dictating.';
  it.each<[AccountTask['state'], SensitiveAction, 'info' | 'alert', string]>([
    ['reauthenticating', { kind: 'revoke_sessions' }, 'info', 'Confirm it is you in the Google tab that opened. Dictation keeps working meanwhile.'],
    ['sending', { kind: 'delete_account' }, 'info', 'Sending the request…'],
    ['pending', { kind: 'delete_account' }, 'info', deleting],
    ['running', { kind: 'delete_cloud', categories: ['settings'], everywhere: false }, 'info', deleting],
    [
      'failed_retryable',
      { kind: 'delete_account' },
      'alert',
      'Deletion stopped partway. The service retries it automatically, and nothing is uploaded again meanwhile. You can also retry now.',
    ],
    [
      'completed',
      { kind: 'revoke_sessions' },
      'info',
      'Signed out on every device. This computer is signed out now; other devices lose access when their sign-in next refreshes, within an hour.',
    ],
    ['completed', { kind: 'delete_account' }, 'info', 'Your Quillo account and its cloud data are deleted. Your Google account is unchanged.'],
    [
      'completed',
      { kind: 'delete_cloud', categories: ['dictionary'], everywhere: true },
      'info',
      'Cloud data deleted and sync turned off. Other devices remove their synced copies when they next connect.',
    ],
    ['completed', { kind: 'delete_cloud', categories: ['dictionary'], everywhere: false }, 'info', 'Cloud data deleted and sync turned off. Copies on your devices were kept.'],
    ['completed', { kind: 'retry', operationId: 'op-0' }, 'info', 'Cloud data deleted and sync turned off. Copies on your devices were kept.'],
  ])('task notice while %s (%o)', (state, action, tone, text) => {
    expect(taskNotice(task(state, action, null))).toEqual({ tone, text });
  });
});

describe('records', () => {
  it('reads the native snapshot and refuses what is not one', () => {
    const native = {
      state: 'signed_in',
      availability: 'ready',
      generation: 4,
      accountKey: { projectId: 'p', uid: 'u' },
      display: { email: 'a@b.c', name: null },
      attemptId: null,
      reauthenticating: false,
    };
    expect(readSnapshot(native)).toEqual({ ...native, display: { name: null, email: 'a@b.c' } });
    for (const broken of [null, [], { ...native, state: 'away' }, { ...native, generation: -1 }, { ...native, attemptId: 3 }, { ...native, reauthenticating: 'no' }, { ...native, display: { name: 1, email: null } }]) {
      expect(readSnapshot(broken)).toBeNull();
    }
  });

  it('reads tasks and refuses an overview with one broken task', () => {
    const good = { version: 1, operationId: 'op', action: { kind: 'delete_cloud', categories: ['settings', 'transcripts'], everywhere: true }, state: 'pending', error: null };
    expect(readTask(good)).toEqual({ operationId: 'op', action: good.action, state: 'pending', error: null });
    expect(readTask({ ...good, error: undefined })?.error).toBeNull();
    for (const broken of [{ ...good, state: 'paused' }, { ...good, action: { kind: 'delete_cloud', categories: ['photos'], everywhere: true } }, { ...good, action: { kind: 'retry' } }, { ...good, operationId: 1 }]) {
      expect(readTask(broken)).toBeNull();
    }
    expect(readTaskOverview({ configured: true, unfinished: [good] })?.unfinished).toHaveLength(1);
    expect(readTaskOverview({ configured: true, unfinished: [good, { ...good, state: 'x' }] })).toBeNull();
    expect(readTaskOverview({ configured: 'yes', unfinished: [] })).toBeNull();
  });
});

function accountShell(): FakeShell {
  const shell = new FakeShell();
  shell.handlers.set('account_snapshot', () => GUEST);
  return shell;
}

describe('AccountClient', () => {
  it('listens before it reads the snapshot', async () => {
    const shell = new FakeShell();
    let listeningAtRead = -1;
    shell.handlers.set('account_snapshot', () => {
      listeningAtRead = shell.listening('quillo-account');
      return SIGNED_IN;
    });
    const client = new AccountClient(shell, ids());
    await client.start();
    expect(listeningAtRead).toBe(1);
    expect(client.get().snapshot).toEqual(SIGNED_IN);
  });

  it('keeps an event snapshot that arrived before the read answer', async () => {
    const shell = new FakeShell();
    const answer = deferred<unknown>();
    shell.handlers.set('account_snapshot', () => answer.promise);
    const client = new AccountClient(shell, ids());
    const started = client.start();
    await settle();
    shell.emit('quillo-account', event(5, 'auth_snapshot', { snapshot: SIGNED_IN }));
    answer.resolve(GUEST);
    await started;
    expect(client.get().snapshot).toEqual(SIGNED_IN);
  });

  it('has no snapshot after a failed or unreadable read', async () => {
    for (const handler of [() => Promise.reject('unavailable'), () => ({ state: 'guest' })]) {
      const shell = new FakeShell();
      shell.handlers.set('account_snapshot', handler);
      const client = new AccountClient(shell, ids());
      await client.start();
      expect(client.get().snapshot).toBeNull();
    }
  });

  it('ignores events whose sequence is not newer', async () => {
    const shell = accountShell();
    const client = new AccountClient(shell, ids());
    await client.start();
    shell.emit('quillo-account', event(7, 'auth_snapshot', { snapshot: SIGNED_IN }));
    shell.emit('quillo-account', event(7, 'auth_snapshot', { snapshot: GUEST }));
    shell.emit('quillo-account', event(6, 'sign_in_finished', { attemptId: ATTEMPT, outcome: 'error', error: 'offline' }));
    expect(client.get()).toMatchObject({ snapshot: SIGNED_IN, notice: null });
    shell.emit('quillo-account', event(8, 'auth_snapshot', { snapshot: GUEST }));
    expect(client.get().snapshot).toEqual(GUEST);
  });

  it.each([
    [{ outcome: 'success', error: null }, null],
    [{ outcome: 'cancelled', error: null }, { tone: 'info', text: 'Sign-in was cancelled. Nothing changed.' }],
    [{ outcome: 'error', error: 'timed_out' }, { tone: 'alert', text: 'Google did not return to Pellwick Ziduvid within three minutes. Try again.' }],
    [{ outcome: 'error', error: null }, { tone: 'alert', text: 'Sign-in could not start. Close any open sign-in and try again.' }],
  ])('turns sign_in_finished %o into its notice', async (finished, notice) => {
    const shell = accountShell();
    const client = new AccountClient(shell, ids());
    await client.start();
    shell.emit('quillo-account', event(1, 'session_invalidated', { accountKey: { projectId: 'p', uid: 'u' }, reason: 'reauth_required' }));
    expect(client.get().notice).toEqual({
      tone: 'alert',
      text: 'Google sign-in expired or was revoked. Dictation is unaffected; sign in again to reconnect this account.',
    });
    shell.emit('quillo-account', event(2, 'sign_in_finished', { attemptId: ATTEMPT, ...finished }));
    expect(client.get().notice).toEqual(notice);
  });

  it('sends each operation with a fresh attempt id and clears busy after a refusal', async () => {
    const shell = accountShell();
    const answer = deferred<unknown>();
    shell.handlers.set('account_sign_in', () => answer.promise);
    shell.handlers.set('account_reauthenticate', () => Promise.reject('provider_rejected'));
    shell.handlers.set('account_switch', () => null);
    const client = new AccountClient(shell, ids());
    await client.start();
    shell.emit('quillo-account', event(1, 'sign_in_finished', { attemptId: ATTEMPT, outcome: 'cancelled', error: null }));

    const signIn = client.signIn();
    await settle();
    expect(client.get()).toMatchObject({ busy: true, notice: null });
    answer.reject('offline');
    await signIn;
    expect(client.get()).toMatchObject({ busy: false, notice: { tone: 'alert', text: 'Google could not be reached. Check your connection and try again.' } });

    await client.reauthenticate();
    expect(client.get().notice?.text).toBe('Google or Firebase declined this sign-in.');
    await client.switchAccount('keep');
    await client.switchAccount();
    expect(client.get()).toMatchObject({ busy: false, notice: null });
    expect(shell.calls.slice(1).map((c) => c.command)).toEqual(commands('account_sign_in', 'account_reauthenticate', 'account_switch', 'account_switch'));
    expect(shell.calls.slice(1).map((c) => c.args)).toEqual([
      { attemptId: '00000000-0000-4000-8000-000000000001' },
      { attemptId: '00000000-0000-4000-8000-000000000002' },
      { attemptId: '00000000-0000-4000-8000-000000000003', localCopy: 'keep' },
      { attemptId: '00000000-0000-4000-8000-000000000004' },
    ]);
  });

  it('signs out with the choice only when one is given, and has its own sentence for any failure', async () => {
    const shell = accountShell();
    shell.handlers.set('account_sign_out', (args) => (args.localCopy === 'remove' ? Promise.reject('offline') : null));
    const client = new AccountClient(shell, ids());
    await client.start();
    await client.signOut();
    expect(client.get().notice).toBeNull();
    await client.signOut('remove');
    expect(client.get()).toMatchObject({
      busy: false,
      notice: { tone: 'alert', text: 'Signed out, but the saved sign-in or a local copy could not be removed from this computer. Try again.' },
    });
    expect(shell.called('account_sign_out').map((c) => c.args)).toEqual([{}, { localCopy: 'remove' }]);
  });

  it('cancels the running attempt by its id, and sends nothing without one', async () => {
    const shell = accountShell();
    shell.handlers.set('account_cancel_sign_in', () => null);
    const client = new AccountClient(shell, ids());
    await client.start();
    await client.cancelSignIn();
    expect(shell.called('account_cancel_sign_in')).toEqual([]);
    shell.emit('quillo-account', event(1, 'auth_snapshot', { snapshot: { ...GUEST, state: 'signing_in', attemptId: ATTEMPT } }));
    await client.cancelSignIn();
    expect(shell.called('account_cancel_sign_in').map((c) => c.args)).toEqual([{ attemptId: ATTEMPT }]);
  });

  it('detaches its listener on close, also one attached after the close', async () => {
    const shell = accountShell();
    const early = new AccountClient(shell, ids());
    const started = early.start();
    early.close();
    await started;
    expect(shell.listening('quillo-account')).toBe(0);
    expect(shell.called('account_snapshot')).toEqual([]);

    const late = new AccountClient(shell, ids());
    await late.start();
    expect(shell.listening('quillo-account')).toBe(1);
    late.close();
    expect(shell.listening('quillo-account')).toBe(0);
  });

  it('reads the local copy summary, null when it fails', async () => {
    const shell = accountShell();
    shell.handlers.set('account_local_copy', () => ({ items: 3, unsynced: 1 }));
    const client = new AccountClient(shell, ids());
    expect(await client.localCopy()).toEqual({ items: 3, unsynced: 1 });
    shell.handlers.set('account_local_copy', () => Promise.reject('unavailable'));
    expect(await client.localCopy()).toBeNull();
  });
});

describe('AccountTasks', () => {
  const overview = (unfinished: AccountTask[], configured = true) => ({ configured, unfinished });

  it('follows task events, busy until one is final, and reads the overview again after a final task', async () => {
    const shell = new FakeShell();
    const pending = task('pending');
    let answer: unknown = overview([pending]);
    shell.handlers.set('account_tasks', () => answer);
    const tasks = new AccountTasks(shell, ids());
    await tasks.start();
    expect(tasks.get()).toMatchObject({ configured: true, unfinished: [pending], latest: null, busy: false });

    for (const state of TASK_STATES) {
      const before = shell.called('account_tasks').length;
      answer = overview(state === 'failed_retryable' ? [task(state)] : []);
      shell.emit('quillo-account-task', { version: 1, ...task(state) });
      await settle();
      const final = ['completed', 'failed', 'failed_retryable'].includes(state);
      expect(tasks.get().latest?.state).toBe(state);
      expect(tasks.get().busy).toBe(!final);
      expect(shell.called('account_tasks').length - before).toBe(final ? 1 : 0);
    }
    expect(tasks.get().unfinished).toEqual([]);
  });

  it('keeps the previous overview when a read fails or is unreadable', async () => {
    const shell = new FakeShell();
    const kept = overview([task('sending')]);
    shell.handlers.set('account_tasks', () => kept);
    const tasks = new AccountTasks(shell, ids());
    await tasks.start();
    for (const failing of [() => Promise.reject('unavailable'), () => ({ configured: false })]) {
      shell.handlers.set('account_tasks', failing);
      shell.emit('quillo-account-task', task('failed', { kind: 'delete_account' }, 'refused'));
      await settle();
      expect(tasks.get()).toMatchObject({ configured: true, unfinished: kept.unfinished });
    }
  });

  it('starts an operation with a fresh attempt id, and shows a refusal until the next start', async () => {
    const shell = new FakeShell();
    shell.handlers.set('account_tasks', () => overview([]));
    const refusals = ['rate_limited', 'reauth_required'];
    shell.handlers.set('account_sensitive', () => {
      const code = refusals.shift();
      return code === undefined ? 'op-9' : Promise.reject(code);
    });
    const tasks = new AccountTasks(shell, ids());
    await tasks.start();
    const begun = tasks.begin({ kind: 'revoke_sessions' }, 'remove');
    expect(tasks.get().busy).toBe(true);
    await begun;
    expect(tasks.get()).toMatchObject({ busy: false, refusal: 'Sign-in could not start. Close any open sign-in and try again.' });
    await tasks.begin({ kind: 'delete_cloud', categories: ['settings'], everywhere: false });
    expect(tasks.get().refusal).toBe('Sign in again with the same Google account.');
    await tasks.begin({ kind: 'retry', operationId: 'op-1' });
    expect(tasks.get().refusal).toBeNull();
    expect(shell.called('account_sensitive').map((c) => c.args)).toEqual([
      { attemptId: '00000000-0000-4000-8000-000000000001', action: { kind: 'revoke_sessions' }, localCopy: 'remove' },
      { attemptId: '00000000-0000-4000-8000-000000000002', action: { kind: 'delete_cloud', categories: ['settings'], everywhere: false } },
      { attemptId: '00000000-0000-4000-8000-000000000003', action: { kind: 'retry', operationId: 'op-1' } },
    ]);
  });

  it('detaches on close and no longer reacts', async () => {
    const shell = new FakeShell();
    shell.handlers.set('account_tasks', () => overview([]));
    const tasks = new AccountTasks(shell, ids());
    const started = tasks.start();
    tasks.close();
    await started;
    expect(shell.listening('quillo-account-task')).toBe(0);
    expect(shell.called('account_tasks')).toEqual([]);
  });
});

describe('section rules', () => {
  it.each<[string, AccountSnapshot, boolean, Partial<ReturnType<typeof cardView>>]>([
    [
      'not configured',
      { ...GUEST, availability: 'not_configured' },
      false,
      { title: 'Sign in with Google', button: { label: 'Sign in with Google', action: 'sign_in', disabled: true } },
    ],
    ['guest', GUEST, false, { title: 'Sign in with Google (optional)', badge: null, button: { label: 'Sign in with Google', action: 'sign_in', disabled: false } }],
    ['guest, busy', GUEST, true, { button: { label: 'Sign in with Google', action: 'sign_in', disabled: true } }],
    ['waiting', { ...GUEST, state: 'signing_in', attemptId: ATTEMPT }, false, { title: 'Waiting for Google', button: { label: 'Cancel sign-in', action: 'cancel', disabled: false } }],
    ['waiting without an attempt id', { ...GUEST, state: 'signing_in' }, false, { button: { label: 'Cancel sign-in', action: 'cancel', disabled: true } }],
    [
      're-authenticating',
      { ...SIGNED_IN, state: 'signing_in', reauthenticating: true, attemptId: ATTEMPT },
      false,
      { title: 'Signing in again as Ada Lovelace' },
    ],
    ['signed in', SIGNED_IN, false, { title: 'Ada Lovelace', email: 'ada@example.com', badge: { text: 'Signed in', tone: 'ok' }, button: null }],
    ['signed in, address only', { ...SIGNED_IN, display: { name: null, email: 'ada@example.com' } }, false, { title: 'ada@example.com', email: null }],
    ['signed in, nothing to show', { ...SIGNED_IN, display: { name: null, email: null } }, false, { title: 'Google account', email: null }],
    [
      'expired',
      { ...SIGNED_IN, state: 'reauth_required' },
      false,
      { title: 'Ada Lovelace', badge: { text: 'Sign-in needed', tone: 'warn' }, button: { label: 'Sign in again', action: 'reauthenticate', disabled: false } },
    ],
  ])('the card: %s', (_, snapshot, busy, expected) => {
    expect(cardView(snapshot, busy)).toMatchObject(expected);
  });

  it.each<[Parameters<typeof afterProbe>[0], Parameters<typeof afterProbe>[1], boolean, boolean, ReturnType<typeof chosenCopy>]>([
    // operation, probe answer, dialog opens, choice shown, choice sent (with the default left)
    ['sign_out', { items: 0, unsynced: 2 }, false, false, undefined],
    ['switch', { items: 0, unsynced: 0 }, false, false, undefined],
    ['sign_out', { items: 1, unsynced: 0 }, true, true, 'leave'],
    ['sign_out', null, true, true, 'leave'],
    ['switch', null, true, true, 'leave'],
    ['revoke', { items: 0, unsynced: 0 }, true, false, undefined],
    ['revoke', null, true, false, undefined],
    ['revoke', { items: 4, unsynced: 0 }, true, true, 'leave'],
    ['delete_account', { items: 0, unsynced: 1 }, true, false, undefined],
    ['delete_account', { items: 2, unsynced: 0 }, true, true, 'leave'],
  ])('%s after a probe of %o', (operation, probed, opens, choice, sent) => {
    const dialog = afterProbe(operation, probed);
    expect(dialog !== null).toBe(opens);
    if (dialog === null) return;
    expect(dialog).toMatchObject({ choice: 'leave', copy: probed ?? { items: 0, unsynced: 0 } });
    expect(showsChoice(dialog)).toBe(choice);
    expect(chosenCopy(dialog)).toBe(sent);
  });

  it('cannot confirm a cloud deletion without a category, and sends the ticked ones in order', () => {
    let dialog = deleteCloudDialog();
    expect(dialog).toEqual({ kind: 'delete_cloud', categories: [], everywhere: false });
    expect(canConfirm(dialog)).toBe(false);
    dialog = { ...dialog, categories: toggleCategory(toggleCategory([], 'transcripts', true), 'settings', true), everywhere: true };
    expect(canConfirm(dialog)).toBe(true);
    expect(chosenCopy(dialog)).toBeUndefined();
    expect(dialogAction(dialog)).toEqual({ kind: 'delete_cloud', categories: ['settings', 'transcripts'], everywhere: true });
    expect(canConfirm({ ...dialog, categories: toggleCategory(['settings'], 'settings', false) })).toBe(false);
  });

  it.each([
    [{ items: 0, unsynced: 0 }, "This account's synced copies on this computer", null],
    [{ items: 1, unsynced: 1 }, 'This account has 1 synced item on this computer', '1 change has not reached the cloud yet and stay on this computer whatever you choose.'],
    [{ items: 12, unsynced: 3 }, 'This account has 12 synced items on this computer', '3 changes have not reached the cloud yet and stay on this computer whatever you choose.'],
  ])('the choice for %o', (copy, legend, unsynced) => {
    expect(choiceLegend(copy)).toBe(legend);
    expect(unsyncedLine(copy)).toBe(unsynced);
  });

  it('puts the group note together: unconfigured, then the refusal, then the latest task', () => {
    const base = { configured: true, latest: null, unfinished: [], busy: false, refusal: null };
    expect(sessionsNote(base)).toBeNull();
    expect(sessionsNote({ ...base, configured: null })).toBeNull();
    expect(sessionsNote({ ...base, latest: task('sending') })).toEqual({ tone: 'info', text: 'Sending the request…' });
    expect(sessionsNote({ ...base, latest: task('sending'), refusal: 'No.' })).toEqual({ tone: 'alert', text: 'No.' });
    expect(sessionsNote({ ...base, configured: false, refusal: 'No.' })).toEqual({
      tone: 'info',
      text: 'This build has no account service configured, so these actions are unavailable.',
    });
  });

  it('names unfinished rows by action and explains a request that may not have arrived', () => {
    expect(unfinishedRow(task('sending'))).toEqual({
      operationId: 'op-1',
      title: 'Unfinished account deletion',
      detail: 'The request may not have reached the service. Retrying sends the same request, so nothing is deleted twice.',
    });
    expect(unfinishedRow(task('pending', { kind: 'delete_cloud', categories: ['settings'], everywhere: false }))).toEqual({
      operationId: 'op-1',
      title: 'Unfinished cloud deletion',
      detail: 'Deleting from the cloud. This can take a few minutes; you can keep dictating.',
    });
  });
});
