// The "Account & sync" settings section in Chromium against the scripted shell, whose account
// commands answer as the native ones do: the Google account card in every state, switching and
// signing out with the local-copy choice, the sensitive operations with their dialogs, task
// progress and the unfinished rows, by mouse and by keyboard. Screenshots go to the artifacts folder.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { FakeHost, NativeCall } from './fake-host';
import { ARTIFACTS_DIR, Harness, type OpenOptions } from './harness';
import { openShell } from './shell-fixture';

let harness: Harness;
beforeAll(async () => {
  harness = await Harness.start();
  mkdirSync(ARTIFACTS_DIR, { recursive: true });
});
afterEach(async () => harness?.closePages());
afterAll(async () => harness?.close());

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const GUEST = { state: 'guest', availability: 'ready', generation: 1, accountKey: null, display: null, attemptId: null, reauthenticating: false };
const SIGNED_IN = {
  ...GUEST,
  state: 'signed_in',
  generation: 2,
  accountKey: { projectId: 'pellwick-test', uid: 'uid-1' },
  display: { email: 'ada@example.com', name: 'Ada Lovelace' },
};
const PENDING_DELETION = {
  version: 1,
  operationId: '5b0c6f1e-3f0a-4d2b-9a51-2f7d0c1e9b11',
  action: { kind: 'delete_cloud', categories: ['transcripts'], everywhere: false },
  state: 'sending',
  error: null,
};

interface Script {
  snapshot?: object;
  localCopy?: { items: number; unsynced: number } | 'refuse';
  tasks?: { configured: boolean; unfinished: object[] };
}

// The page's calls of one command, in order.
const callsOf = (host: FakeHost, command: string): NativeCall[] => host.calls.filter((c) => c.command === command);

async function openAccount(script: Script = {}, options: OpenOptions = {}) {
  const state = { tasks: script.tasks ?? { configured: true, unfinished: [] as object[] } };
  const opened = await openShell(harness, '/', options);
  const { host, page } = opened;
  host.handlers.set('account_snapshot', () => ({ value: script.snapshot ?? SIGNED_IN }));
  host.handlers.set('account_tasks', () => ({ value: state.tasks }));
  host.handlers.set('account_local_copy', () =>
    script.localCopy === 'refuse' ? { refuse: 'unavailable' } : { value: script.localCopy ?? { items: 0, unsynced: 0 } },
  );
  for (const c of ['account_sign_in', 'account_reauthenticate', 'account_cancel_sign_in', 'account_sign_out', 'account_switch']) {
    host.handlers.set(c, () => ({ value: null }));
  }
  host.handlers.set('account_sensitive', () => ({ value: '0f9e8d7c-6b5a-4c3d-8e2f-1a0b9c8d7e6f' }));
  // Repeated until the page listens.
  await expect.poll(() => host.emit(page, 'quillo-open-settings', 'account')).toBe(1);
  const settings = page.getByRole('dialog', { name: 'Settings' });
  await settings.getByRole('heading', { name: 'Account', exact: true }).waitFor();
  await expect.poll(() => callsOf(host, 'account_tasks').length).toBe(1);
  return { ...opened, settings, tasks: state };
}

let sequence = 100;
async function sendSnapshot(host: FakeHost, page: Page, snapshot: object): Promise<void> {
  sequence += 1;
  await host.emit(page, 'quillo-account', { version: 1, sequence, generation: 1, type: 'auth_snapshot', snapshot });
}

const row = (scope: Locator, title: string | RegExp) => scope.locator('.setting-row').filter({ has: scope.page().locator('b', { hasText: title }) });

describe('Google account card', () => {
  it('shows every state of the account, and hides itself when the service is unavailable', async () => {
    const { page, host, settings, problems } = await openAccount({ snapshot: GUEST });
    const card = settings.locator('.settings-group').filter({ has: page.getByRole('heading', { name: 'Google account' }) });
    await row(settings, 'No account needed').waitFor();
    const button = (name: string) => card.getByRole('button', { name, exact: true });

    await row(card, 'Sign in with Google (optional)').waitFor();
    expect(await button('Sign in with Google').isEnabled()).toBe(true);
    expect(await settings.getByRole('heading', { name: 'Switch or leave' }).count()).toBe(0);

    await sendSnapshot(host, page, { ...GUEST, availability: 'not_configured' });
    await row(card, 'Sign in with Google').filter({ hasText: 'This build has no Google sign-in configuration.' }).waitFor();
    expect(await button('Sign in with Google').isDisabled()).toBe(true);

    await sendSnapshot(host, page, { ...GUEST, state: 'signing_in', attemptId: null });
    await row(card, 'Waiting for Google').waitFor();
    expect(await button('Cancel sign-in').isDisabled()).toBe(true);

    await sendSnapshot(host, page, { ...SIGNED_IN, state: 'signing_in', reauthenticating: true, attemptId: '11111111-2222-4333-8444-555555555555' });
    await row(card, 'Signing in again as Ada Lovelace').waitFor();
    await button('Cancel sign-in').click();
    await expect.poll(() => callsOf(host, 'account_cancel_sign_in').map((c) => c.args)).toEqual([{ attemptId: '11111111-2222-4333-8444-555555555555' }]);

    await sendSnapshot(host, page, SIGNED_IN);
    const signedIn = row(card, 'Ada Lovelace');
    await signedIn.filter({ hasText: 'Signed in' }).waitFor();
    expect(await signedIn.locator('p').textContent()).toBe(
      'ada@example.comSigned in with Google. Signing in uploaded nothing; syncing settings and dictionary is a separate choice below.',
    );
    expect(await card.getByRole('button').count()).toBe(0);
    await settings.getByRole('heading', { name: 'Sessions and cloud data' }).waitFor();

    await sendSnapshot(host, page, { ...SIGNED_IN, display: { name: null, email: 'ada@example.com' }, state: 'reauth_required' });
    await row(card, 'ada@example.com').filter({ hasText: 'Sign-in needed' }).waitFor();
    host.handlers.set('account_reauthenticate', () => ({ refuse: 'provider_rejected' }));
    await button('Sign in again').click();
    await card.getByRole('alert').filter({ hasText: 'Google or Firebase declined this sign-in.' }).waitFor();
    expect(callsOf(host, 'account_reauthenticate')[0]?.args.attemptId).toMatch(UUID_V4);

    await sendSnapshot(host, page, { ...SIGNED_IN, availability: 'unavailable' });
    await card.waitFor({ state: 'detached' });
    expect(await settings.getByRole('heading', { name: 'Sessions and cloud data' }).count()).toBe(0);
    await row(settings, 'No account needed').waitFor();
    expect(problems).toEqual([]);
  });

  it('signs in with a fresh attempt id and shows how the attempt ended', async () => {
    const { page, host, settings } = await openAccount({ snapshot: GUEST });
    await settings.getByRole('button', { name: 'Sign in with Google' }).click();
    await expect.poll(() => callsOf(host, 'account_sign_in').length).toBe(1);
    const attemptId = callsOf(host, 'account_sign_in')[0]!.args.attemptId as string;
    expect(attemptId).toMatch(UUID_V4);
    sequence += 1;
    await host.emit(page, 'quillo-account', { version: 1, sequence, generation: 1, type: 'sign_in_finished', attemptId, outcome: 'error', error: 'timed_out' });
    await settings.getByRole('alert').filter({ hasText: 'Google did not return to Pellwick Ziduvid within three minutes. Try again.' }).waitFor();
  });
});

describe('switch or leave', () => {
  it('signs out at once when the account has nothing here', async () => {
    const { host, settings, page } = await openAccount({ localCopy: { items: 0, unsynced: 3 } });
    await settings.getByRole('button', { name: 'Sign out', exact: true }).click();
    await expect.poll(() => callsOf(host, 'account_sign_out').map((c) => c.args)).toEqual([{}]);
    expect(await page.getByRole('dialog', { name: 'Sign out' }).count()).toBe(0);
  });

  it('asks what happens to the synced copies, by keyboard, and Escape leaves everything as it was', async () => {
    const { host, settings, page } = await openAccount({ localCopy: { items: 1, unsynced: 2 } });
    const signOut = settings.getByRole('button', { name: 'Sign out', exact: true });
    await signOut.focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: 'Sign out' });
    const group = dialog.getByRole('group', { name: 'This account has 1 synced item on this computer' });
    await group.waitFor();
    await dialog.getByText('2 changes have not reached the cloud yet and stay on this computer whatever you choose.').waitFor();
    expect(await group.getByRole('radio', { name: /Leave them for this account/ }).isChecked()).toBe(true);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await settings.waitFor();
    expect(callsOf(host, 'account_sign_out')).toEqual([]);

    await signOut.focus();
    await page.keyboard.press('Enter');
    await group.waitFor();
    // Focus starts on the first choice; the arrow keys move through the three.
    await expect.poll(() => group.getByRole('radio', { name: /Leave them for this account/ }).evaluate((e) => e === document.activeElement)).toBe(true);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    expect(await group.getByRole('radio', { name: /Remove them from this computer/ }).isChecked()).toBe(true);
    await dialog.getByRole('button', { name: 'Sign out' }).focus();
    await page.keyboard.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(() => callsOf(host, 'account_sign_out').map((c) => c.args)).toEqual([{ localCopy: 'remove' }]);
  });

  it('opens the switch dialog with nothing counted when the probe fails, and switches with a fresh attempt id', async () => {
    const { host, settings, page } = await openAccount({ localCopy: 'refuse' });
    await settings.getByRole('button', { name: 'Switch account' }).click();
    const dialog = page.getByRole('dialog', { name: 'Switch account' });
    await dialog.getByRole('group', { name: "This account's synced copies on this computer" }).waitFor();
    await dialog.getByRole('radio', { name: /Keep a copy without the account/ }).check();
    await dialog.getByRole('button', { name: 'Switch account' }).click();
    await expect.poll(() => callsOf(host, 'account_switch').length).toBe(1);
    const args = callsOf(host, 'account_switch')[0]!.args;
    expect(args.localCopy).toBe('keep');
    expect(args.attemptId).toMatch(UUID_V4);
  });
});

describe('sessions and cloud data', () => {
  it.each([
    [0, false],
    [5, true],
  ])('"Sign out everywhere" always asks (%i items here: choice shown %s)', async (items, choice) => {
    const { host, settings, page } = await openAccount({ localCopy: { items, unsynced: 0 } });
    await settings.getByRole('button', { name: 'Sign out everywhere' }).click();
    const dialog = page.getByRole('dialog', { name: 'Sign out on all devices' });
    await dialog.getByText(/^Every device signed in to this Quillo account must sign in again\. This computer is signed out right away;/).waitFor();
    expect(await dialog.getByRole('group').count()).toBe(choice ? 1 : 0);
    await dialog.getByRole('button', { name: 'Confirm with Google' }).click();
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(() => callsOf(host, 'account_sensitive').length).toBe(1);
    const args = callsOf(host, 'account_sensitive')[0]!.args;
    expect(args.attemptId).toMatch(UUID_V4);
    expect(args).toEqual(choice ? { attemptId: args.attemptId, action: { kind: 'revoke_sessions' }, localCopy: 'leave' } : { attemptId: args.attemptId, action: { kind: 'revoke_sessions' } });
  });

  it('cannot delete cloud data without a category; ticks and chooses by keyboard', async () => {
    const { host, settings, page } = await openAccount();
    await settings.getByRole('button', { name: 'Delete cloud data…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Delete cloud data' });
    const confirm = dialog.getByRole('button', { name: 'Confirm with Google' });
    await confirm.waitFor();
    expect(await confirm.isDisabled()).toBe(true);
    expect(await dialog.getByRole('radio', { name: /Delete cloud data only/ }).isChecked()).toBe(true);
    // Enter in the form does not get past the disabled button either.
    await dialog.getByRole('checkbox', { name: 'Settings' }).focus();
    await page.keyboard.press('Enter');
    expect(callsOf(host, 'account_sensitive')).toEqual([]);

    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Space');
    expect(await dialog.getByRole('checkbox', { name: 'Transcript history' }).isChecked()).toBe(true);
    await page.keyboard.press('Tab');
    await page.keyboard.press('ArrowDown');
    expect(await dialog.getByRole('radio', { name: /Delete everywhere/ }).isChecked()).toBe(true);
    await dialog.getByRole('checkbox', { name: 'Settings' }).check();
    await confirm.click();
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(() => callsOf(host, 'account_sensitive').map((c) => c.args.action)).toEqual([
      { kind: 'delete_cloud', categories: ['settings', 'transcripts'], everywhere: true },
    ]);
    expect(callsOf(host, 'account_sensitive')[0]!.args).not.toHaveProperty('localCopy');
  });

  it('follows the task, reads the overview again when it is final, and retries an unfinished deletion', async () => {
    const { host, settings, page, tasks } = await openAccount({ tasks: { configured: true, unfinished: [PENDING_DELETION] } });
    const group = settings.locator('.settings-group').filter({ has: page.getByRole('heading', { name: 'Sessions and cloud data' }) });
    const unfinished = row(group, 'Unfinished cloud deletion');
    await unfinished.filter({ hasText: 'The request may not have reached the service. Retrying sends the same request, so nothing is deleted twice.' }).waitFor();

    await unfinished.getByRole('button', { name: 'Retry' }).click();
    await expect.poll(() => callsOf(host, 'account_sensitive').map((c) => c.args.action)).toEqual([{ kind: 'retry', operationId: PENDING_DELETION.operationId }]);

    await host.emit(page, 'quillo-account-task', { ...PENDING_DELETION, state: 'running' });
    await group.getByText('Deleting from the cloud. This can take a few minutes; you can keep dictating.', { exact: true }).waitFor();
    expect(await group.getByRole('button', { name: 'Sign out everywhere' }).isDisabled()).toBe(true);
    const reads = callsOf(host, 'account_tasks').length;

    tasks.tasks = { configured: true, unfinished: [] };
    await host.emit(page, 'quillo-account-task', { ...PENDING_DELETION, state: 'completed' });
    await group.getByText('Cloud data deleted and sync turned off. Copies on your devices were kept.').waitFor();
    await unfinished.waitFor({ state: 'detached' });
    expect(callsOf(host, 'account_tasks').length).toBe(reads + 1);
    expect(await group.getByRole('button', { name: 'Sign out everywhere' }).isEnabled()).toBe(true);

    await host.emit(page, 'quillo-account-task', { ...PENDING_DELETION, state: 'failed', error: 'stale' });
    await group.getByRole('alert').filter({ hasText: 'Your account changed on another device. Review your choice and try again.' }).waitFor();
  });

  it('shows a refused start and an unconfigured service in the group note', async () => {
    const { host, settings, page } = await openAccount({ tasks: { configured: true, unfinished: [] }, localCopy: { items: 0, unsynced: 0 } });
    host.handlers.set('account_sensitive', () => ({ refuse: 'unavailable' }));
    await settings.getByRole('button', { name: 'Delete account…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Delete Quillo account' });
    await dialog.getByText('Your Google account is not deleted.', { exact: true }).waitFor();
    expect(await dialog.getByRole('group').count()).toBe(0);
    await dialog.getByRole('button', { name: 'Confirm with Google and delete' }).click();
    await settings.getByRole('alert').filter({ hasText: 'Sign-in could not start. Close any open sign-in and try again.' }).waitFor();

    const other = await openAccount({ tasks: { configured: false, unfinished: [] } });
    await other.settings.getByText('This build has no account service configured, so these actions are unavailable.').waitFor();
    expect(await other.settings.getByRole('button', { name: 'Delete account…' }).isDisabled()).toBe(true);
  });
});

describe('looks', () => {
  it.each([
    ['paper', 'en'],
    ['dark', 'en'],
    ['paper', 'he'],
  ])('the section and a dialog in %s, %s', async (theme, language) => {
    const { page, settings, problems } = await openAccount({ localCopy: { items: 3, unsynced: 1 } }, { theme, viewport: { width: 1000, height: 760 } });
    if (language === 'he') {
      await page.evaluate(() => {
        document.documentElement.setAttribute('lang', 'he');
        document.documentElement.setAttribute('dir', 'rtl');
      });
    }
    await settings.getByRole('heading', { name: 'Sessions and cloud data' }).waitFor();
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: join(ARTIFACTS_DIR, `account-${theme}-${language}.png`) });
    await settings.getByRole('button', { name: 'Delete account…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Delete Quillo account' });
    await dialog.getByRole('group', { name: 'This account has 3 synced items on this computer' }).waitFor();
    await page.screenshot({ path: join(ARTIFACTS_DIR, `account-dialog-${theme}-${language}.png`) });
    // Every control of the dialog is inside the viewport, whichever the direction.
    const outside = await dialog.locator('input, button').evaluateAll((els) =>
      els.filter((e) => {
        const r = e.getBoundingClientRect();
        return r.left < 0 || r.right > window.innerWidth || r.top < 0 || r.bottom > window.innerHeight;
      }).length,
    );
    expect(outside).toBe(0);
    expect(problems).toEqual([]);
  });
});
