// What the ready step's Google account card shows for the account client's view: nothing unless
// the account service is ready, else the sentence for the account's state, the one sign-in action
// it offers, whether the guide may be finished without an account, and the client's notice. Pure.
import type { AccountView } from '../account/client';
import type { Notice } from '../account/sentences';
import { PRODUCT_NAME } from '../bridge/product';
import { platformWords } from '../platform/words';

export interface GuideAccountCard {
  text: string;
  // "Sign in with Google" or "Cancel sign-in"; none once signed in.
  action: { label: string; kind: 'sign_in' | 'cancel'; disabled: boolean } | null;
  // "Continue without an account", which finishes the guide.
  skip: boolean;
  notice: Notice | null;
}

export const SIGNED_OUT_TEXT = `${PRODUCT_NAME} works fully without an account. Signing in with Google uploads nothing; backup and sync will be a separate choice. You can sign in later from Settings → Account & sync.`;
export const SIGNING_IN_TEXT = 'Finish in the browser tab that opened. Dictation already works while you wait.';

export function guideAccountCard(view: AccountView): GuideAccountCard | null {
  const snapshot = view.snapshot;
  if (snapshot === null || snapshot.availability !== 'ready') return null;
  if (snapshot.state === 'signed_in') {
    const who = snapshot.display?.name || snapshot.display?.email || 'your Google account';
    return {
      text: `Signed in as ${who}. Nothing was uploaded; everything stays ${platformWords.onThisMachine}. Manage it in Settings → Account & sync.`,
      action: null,
      skip: false,
      notice: view.notice,
    };
  }
  if (snapshot.state === 'signing_in') {
    return { text: SIGNING_IN_TEXT, action: { label: 'Cancel sign-in', kind: 'cancel', disabled: view.busy }, skip: true, notice: view.notice };
  }
  return { text: SIGNED_OUT_TEXT, action: { label: 'Sign in with Google', kind: 'sign_in', disabled: view.busy }, skip: true, notice: view.notice };
}
