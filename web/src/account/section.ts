// The rules of the "Account & sync" section: what the Google account card shows for a snapshot,
// which dialog an operation opens after the local copy probe, what the local copy choice says, the
// note of "Sessions and cloud data" and its unfinished rows. Pure.
import { platformWords } from '../platform/words';
import type { AccountTasks } from './tasks';
import type { AccountSnapshot, AccountTask, Category, Display, LocalCopy, LocalCopyChoice, SensitiveAction } from './records';
import { taskNotice, type Notice } from './sentences';

const machine = platformWords.thisMachine;
const Machine = machine.charAt(0).toUpperCase() + machine.slice(1);
const onMachine = platformWords.onThisMachine;

export const NO_ACCOUNT_NEEDED = `Pellwick Ziduvid needs no account. Local models run ${onMachine}; choosing a cloud model sends audio to that provider. Audio stays on this device. Transcript history sync is a separate choice below.`;

export function accountName(display: Display | null): string {
  return display?.name ?? display?.email ?? 'Google account';
}

// The address is a second line only when a name stands above it.
export function emailLine(display: Display | null): string | null {
  return display?.name != null && display.email !== null ? display.email : null;
}

export type CardAction = 'sign_in' | 'cancel' | 'reauthenticate';

export interface CardView {
  title: string;
  email: string | null;
  detail: string;
  badge: { text: string; tone: 'ok' | 'warn' } | null;
  button: { label: string; action: CardAction; disabled: boolean } | null;
}

export function cardView(snapshot: AccountSnapshot, busy: boolean): CardView {
  const name = accountName(snapshot.display);
  const email = emailLine(snapshot.display);
  if (snapshot.availability === 'not_configured') {
    return {
      title: 'Sign in with Google',
      email: null,
      detail: 'This build has no Google sign-in configuration. Everything else works without an account.',
      badge: null,
      button: { label: 'Sign in with Google', action: 'sign_in', disabled: true },
    };
  }
  switch (snapshot.state) {
    case 'guest':
      return {
        title: 'Sign in with Google (optional)',
        email: null,
        detail: `Opens Google in your browser. Signing in uploads nothing: your settings, dictionary, recordings and transcripts stay ${onMachine}. Sync is a separate choice you make after signing in.`,
        badge: null,
        button: { label: 'Sign in with Google', action: 'sign_in', disabled: busy },
      };
    case 'signing_in':
      return {
        title: snapshot.reauthenticating ? `Signing in again as ${name}` : 'Waiting for Google',
        email: null,
        detail: 'Finish in the browser tab that opened, then come back here. Dictation keeps working meanwhile. The attempt expires after three minutes.',
        badge: null,
        button: { label: 'Cancel sign-in', action: 'cancel', disabled: busy || snapshot.attemptId === null },
      };
    case 'signed_in':
      return {
        title: name,
        email,
        detail: 'Signed in with Google. Signing in uploaded nothing; syncing settings and dictionary is a separate choice below.',
        badge: { text: 'Signed in', tone: 'ok' },
        button: null,
      };
    case 'reauth_required':
      return {
        title: name,
        email,
        detail: 'This sign-in expired or was revoked. Dictation is unaffected. Sign in again with the same Google account, or sign out below.',
        badge: { text: 'Sign-in needed', tone: 'warn' },
        button: { label: 'Sign in again', action: 'reauthenticate', disabled: busy },
      };
  }
}

// "Switch or leave" and "Sessions and cloud data" belong to an account that is there.
export function hasAccount(snapshot: AccountSnapshot): boolean {
  return snapshot.state === 'signed_in' || snapshot.state === 'reauth_required';
}

// ---- the local copy probe and the dialogs ----

export type ProbedOperation = 'switch' | 'sign_out' | 'revoke' | 'delete_account';

export type Dialog =
  | { kind: ProbedOperation; copy: LocalCopy; choice: LocalCopyChoice }
  | { kind: 'delete_cloud'; categories: Category[]; everywhere: boolean };

const ALWAYS_ASKS: ReadonlySet<ProbedOperation> = new Set(['revoke', 'delete_account']);

// After the probe: the dialog to open, or null when switching or signing out runs at once (the
// account has nothing here to choose about). A failed probe (null) opens the dialog with nothing.
export function afterProbe(operation: ProbedOperation, probed: LocalCopy | null): Dialog | null {
  const copy = probed ?? { items: 0, unsynced: 0 };
  if (probed !== null && probed.items === 0 && !ALWAYS_ASKS.has(operation)) return null;
  return { kind: operation, copy, choice: 'leave' };
}

export type DeleteCloudDialog = Extract<Dialog, { kind: 'delete_cloud' }>;

export function deleteCloudDialog(): DeleteCloudDialog {
  return { kind: 'delete_cloud', categories: [], everywhere: false };
}

// Switching and signing out always show the choice; the others only when the account has items here.
export function showsChoice(dialog: Dialog): boolean {
  if (dialog.kind === 'delete_cloud') return false;
  return dialog.kind === 'switch' || dialog.kind === 'sign_out' || dialog.copy.items > 0;
}

// The local copy choice a confirmed dialog sends: none where the choice was not offered.
export function chosenCopy(dialog: Dialog): LocalCopyChoice | undefined {
  return dialog.kind !== 'delete_cloud' && showsChoice(dialog) ? dialog.choice : undefined;
}

export function canConfirm(dialog: Dialog): boolean {
  return dialog.kind !== 'delete_cloud' || dialog.categories.length > 0;
}

// The sensitive action a confirmed dialog starts; null for switching and signing out.
export function dialogAction(dialog: Dialog): SensitiveAction | null {
  switch (dialog.kind) {
    case 'revoke':
      return { kind: 'revoke_sessions' };
    case 'delete_account':
      return { kind: 'delete_account' };
    case 'delete_cloud':
      return { kind: 'delete_cloud', categories: [...dialog.categories], everywhere: dialog.everywhere };
    default:
      return null;
  }
}

// Ticks or unticks a category, keeping the order in which the dialog lists them.
export function toggleCategory(categories: readonly Category[], category: Category, on: boolean): Category[] {
  const set = new Set(categories);
  if (on) set.add(category);
  else set.delete(category);
  return CATEGORY_ROWS.map((r) => r.id).filter((c) => set.has(c));
}

export const CATEGORY_ROWS: readonly { id: Category; label: string }[] = [
  { id: 'settings', label: 'Settings' },
  { id: 'dictionary', label: 'Dictionary' },
  { id: 'transcripts', label: 'Transcript history' },
];

export const CHOICES: readonly { id: LocalCopyChoice; label: string; explanation: string }[] = [
  { id: 'leave', label: 'Leave them for this account', explanation: `Kept ${onMachine} but unused until this account signs in again.` },
  { id: 'keep', label: 'Keep a copy without the account', explanation: `Copies them into ${machine}'s own settings and dictionary.` },
  { id: 'remove', label: `Remove them from ${machine}`, explanation: 'Removes only downloaded copies. Nothing in the cloud changes.' },
];

export function choiceLegend(copy: LocalCopy): string {
  if (copy.items === 1) return `This account has 1 synced item ${onMachine}`;
  if (copy.items > 1) return `This account has ${copy.items} synced items ${onMachine}`;
  return `This account's synced copies ${onMachine}`;
}

export function unsyncedLine(copy: LocalCopy): string | null {
  if (copy.unsynced === 0) return null;
  const head = copy.unsynced === 1 ? '1 change has' : `${copy.unsynced} changes have`;
  return `${head} not reached the cloud yet and stay ${onMachine} whatever you choose.`;
}

export const TEXTS = {
  switchDetail: `Signs this account out of ${machine}, then opens Google to choose another. Nothing from this account is used while the other one is signed in.`,
  signOutDetail: `Removes the saved sign-in from ${machine}. Recordings, transcripts, settings, dictionary and provider keys stay.`,
  revokeDialog: `Every device signed in to this Quillo account must sign in again. ${Machine} is signed out right away; other devices lose access within an hour, when their sign-in next refreshes. Cloud data and everything stored on your devices stay.`,
  deleteAccountStays: `Recordings, transcripts, settings and dictionary saved ${onMachine} stay unless you remove this account's synced copies below.`,
} as const;

// ---- "Sessions and cloud data" ----

type TasksState = ReturnType<AccountTasks['get']>;

export function sessionsNote(tasks: TasksState): Notice | null {
  if (tasks.configured === false) return { tone: 'info', text: 'This build has no account service configured, so these actions are unavailable.' };
  if (tasks.refusal !== null) return { tone: 'alert', text: tasks.refusal };
  return tasks.latest === null ? null : taskNotice(tasks.latest);
}

export interface UnfinishedRow {
  operationId: string;
  title: string;
  detail: string;
}

export function unfinishedRow(task: AccountTask): UnfinishedRow {
  return {
    operationId: task.operationId,
    title: task.action.kind === 'delete_account' ? 'Unfinished account deletion' : 'Unfinished cloud deletion',
    detail:
      task.state === 'sending'
        ? 'The request may not have reached the service. Retrying sends the same request, so nothing is deleted twice.'
        : taskNotice(task).text,
  };
}
