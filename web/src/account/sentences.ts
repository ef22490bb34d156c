// Every sentence the account client and the task follower show: sign-in failures by code, task
// failures by code, and the notice for a task's state. Pure.
import type { AccountTask } from './records';

export interface Notice {
  tone: 'info' | 'alert';
  text: string;
}

export const SIGN_IN_CODES = [
  'not_configured',
  'cancelled',
  'timed_out',
  'offline',
  'provider_rejected',
  'invalid_response',
  'reauth_required',
  'unavailable',
] as const;
export type SignInCode = (typeof SIGN_IN_CODES)[number];

const SIGN_IN: Readonly<Record<SignInCode, string>> = {
  not_configured: 'This build has no Google sign-in configuration.',
  cancelled: 'Sign-in was cancelled. Nothing changed.',
  timed_out: 'Google did not return to Pellwick Ziduvid within three minutes. Try again.',
  offline: 'Google could not be reached. Check your connection and try again.',
  provider_rejected: 'Google or Firebase declined this sign-in.',
  invalid_response: 'The sign-in reply could not be verified, so nothing was saved.',
  reauth_required: 'Sign in again with the same Google account.',
  unavailable: 'Sign-in could not start. Close any open sign-in and try again.',
};

export const TASK_FAILURE_CODES = [
  'not_configured',
  'reauth_required',
  'cancelled',
  'offline',
  'unavailable',
  'stale',
  'account_unavailable',
  'rate_limited',
  'refused',
  'invalid_response',
] as const;
export type TaskFailureCode = (typeof TASK_FAILURE_CODES)[number];

const TASK_FAILURE: Readonly<Record<TaskFailureCode, string>> = {
  not_configured: 'This build has no account service configured.',
  reauth_required: 'Google needs you to confirm it is you again. Try again.',
  cancelled: 'Stopped: the Google confirmation was cancelled or the signed-in account changed.',
  offline: "Pellwick Ziduvid's account service could not be reached. Check your connection and try again.",
  unavailable: 'The account service is unavailable right now. Try again later.',
  stale: 'Your account changed on another device. Review your choice and try again.',
  account_unavailable: 'This Quillo account is already being deleted.',
  rate_limited: 'Too many requests. Wait a minute and try again.',
  refused: 'The account service refused this request. Nothing was changed.',
  invalid_response: 'The account service sent an unexpected reply, so nothing was assumed. Try again.',
};

export const SIGN_OUT_FAILED = 'Signed out, but the saved sign-in or a local copy could not be removed from this computer. Try again.';
export const SESSION_EXPIRED = 'Google sign-in expired or was revoked. Dictation is unaffected; sign in again to reconnect this account.';

// A rejected account command carries its code as the rejection value; anything else counts as
// `unavailable`.
export function signInCode(rejection: unknown): SignInCode {
  return typeof rejection === 'string' && (SIGN_IN_CODES as readonly string[]).includes(rejection) ? (rejection as SignInCode) : 'unavailable';
}

export function signInSentence(rejection: unknown): string {
  return SIGN_IN[signInCode(rejection)];
}

export function taskFailureSentence(code: string | null): string {
  return code !== null && Object.hasOwn(TASK_FAILURE, code) ? TASK_FAILURE[code as TaskFailureCode] : TASK_FAILURE.unavailable;
}

// The notice for a task in its current state.
export function taskNotice(task: AccountTask): Notice {
  switch (task.state) {
    case 'reauthenticating':
      return { tone: 'info', text: 'Confirm it is you in the Google tab that opened. Dictation keeps working meanwhile.' };
    case 'sending':
      return { tone: 'info', text: 'Sending the request…' };
    case 'pending':
    case 'running':
      return { tone: 'info', text: 'Deleting from the cloud. This can take a few minutes; you can keep dictating.' };
    case 'failed_retryable':
      return {
        tone: 'alert',
        text: 'Deletion stopped partway. The service retries it automatically, and nothing is uploaded again meanwhile. You can also retry now.',
      };
    case 'failed':
      return { tone: 'alert', text: taskFailureSentence(task.error) };
    case 'completed':
      return { tone: 'info', text: completedText(task) };
  }
}

function completedText(task: AccountTask): string {
  const action = task.action;
  if (action.kind === 'revoke_sessions') {
    return 'Signed out on every device. This computer is signed out now; other devices lose access when their sign-in next refreshes, within an hour.';
  }
  if (action.kind === 'delete_account') return 'Your Quillo account and its cloud data are deleted. Your Google account is unchanged.';
  if (action.kind === 'delete_cloud' && action.everywhere) {
    return 'Cloud data deleted and sync turned off. Other devices remove their synced copies when they next connect.';
  }
  return 'Cloud data deleted and sync turned off. Copies on your devices were kept.';
}
