// The backup, sync and transcript history groups of "Account & sync" in Chromium against the
// scripted shell, whose backup, sync and history commands answer as the native ones do: the import
// dialog with its preview and choices, undo, the sync set-up dialog, the joined status with its
// conflicts, and transcript enrolment and paging. Screenshots go to the artifacts folder.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { FakeHost, NativeAnswer } from './fake-host';
import { ARTIFACTS_DIR, Harness, type OpenOptions } from './harness';
import { callsOf, openSection } from './settings-fixture';

let harness: Harness;
beforeAll(async () => {
  harness = await Harness.start();
  mkdirSync(ARTIFACTS_DIR, { recursive: true });
});
afterEach(async () => harness?.closePages());
afterAll(async () => harness?.close());

const SIGNED_IN = {
  state: 'signed_in',
  availability: 'ready',
  generation: 2,
  accountKey: { projectId: 'pellwick-test', uid: 'uid-1' },
  display: { email: 'ada@example.com', name: 'Ada Lovelace' },
  attemptId: null,
  reauthenticating: false,
};
const IMPORT_ID = '3f1c2b4a-5d6e-4f70-8a9b-0c1d2e3f4a5b';
const SNAPSHOT_ID = '9a8b7c6d-5e4f-4a3b-9c2d-1e0f9a8b7c6d';
const CONFLICT = 'c0ffee00-1111-4222-8333-444455556666';
const SETTING = '00000000-0000-4000-8000-000000000004';
const MARKER = 'firebase-service-readable-v1';
const NO_SYNC = { joined: [], paused: false, last_success_ms: null, pending: 0, last_error: null, notices: [], conflicts: [] };
const hint = (text: string) => ({ kind: 'hint', enabled: true, text });

function status(more: object = {}) {
  return { sync_available: true, last_import: null, kept: [], sync: NO_SYNC, theme: null, ...more };
}

const PREVIEW = {
  import_id: IMPORT_ID,
  conflict_ids: [CONFLICT],
  settings: [
    {
      id: SETTING,
      key: 'transcription_model',
      current: { provider: 'openai', model: 'whisper-1' },
      incoming: { provider: 'local', model: 'large-v3' },
      outcome: { outcome: 'preserved', reason: 'model_not_installed' },
    },
  ],
  dictionary: {
    added: [{ id: 'a1000000-0000-4000-8000-000000000001', entry: hint('Kubernetes') }],
    unchanged: 12,
    conflicts: [{ id: CONFLICT, local: hint('Ada Lovelace'), incoming: hint('Ada King') }],
    removed: [],
    overlapping: 0,
    reordered: false,
  },
};

interface Script {
  status?: object;
  history?: object;
  more?: (host: FakeHost) => void;
}

// The account section over a signed-in account, with the status answers the test may change.
async function openSync(script: Script = {}, options: OpenOptions = {}) {
  const state = { status: script.status ?? status(), history: script.history ?? { joined: false, not_synced: 0, pending: 0, copies: 0, last_success_ms: null, error: null } };
  const opened = await openSection(
    harness,
    'account',
    {
      host: (host) => {
        const h = host.handlers;
        h.set('account_snapshot', () => ({ value: SIGNED_IN }));
        h.set('account_tasks', () => ({ value: { configured: true, unfinished: [] } }));
        h.set('account_local_copy', () => ({ value: { items: 0, unsynced: 0 } }));
        h.set('portable_status', () => ({ value: state.status }));
        h.set('transcript_status', () => ({ value: state.history }));
        for (const c of ['portable_import_discard', 'sync_control', 'sync_resolve', 'sync_turn_off', 'transcript_confirm', 'transcript_turn_off']) h.set(c, () => ({ value: null }));
        script.more?.(host);
      },
    },
    { ...options, clock: true },
  );
  await opened.settings.getByRole('heading', { name: 'Transcript history' }).waitFor();
  return { ...opened, state };
}

const row = (scope: Locator, title: string) => scope.locator('.setting-row').filter({ has: scope.page().locator('b', { hasText: title }) });
const group = (scope: Locator, title: string) => scope.locator('.settings-group').filter({ has: scope.page().getByRole('heading', { name: title, exact: true }) });

async function sync(host: FakeHost, page: Page, kind = 'status'): Promise<void> {
  await expect.poll(() => host.emit(page, 'quillo-sync', { kind })).toBeGreaterThan(0);
}

// An answer the test releases when it wants to see the waiting state.
function held(): { handler: () => Promise<NativeAnswer>; release: (a: NativeAnswer) => void } {
  let release!: (a: NativeAnswer) => void;
  const answer = new Promise<NativeAnswer>((r) => (release = r));
  return { handler: () => answer, release };
}

describe('Backup and restore', () => {
  it('keeps Import disabled until every conflict has a choice; a cancelled file dialog leaves the first step', async () => {
    const previews: NativeAnswer[] = [{ value: null }, { value: PREVIEW }];
    const { page, host, settings } = await openSync({
      more: (host) => {
        host.handlers.set('portable_import_preview', () => previews.shift() ?? { value: PREVIEW });
        host.handlers.set('portable_import_apply', () => ({
          value: { state: 'applied', import_id: IMPORT_ID, local_revision: 8, rollback_snapshot_id: SNAPSHOT_ID, outcomes: { transcription_model: { outcome: 'preserved', reason: 'model_not_installed' } } },
        }));
      },
    });
    const backup = group(settings, 'Backup and restore');
    await backup.getByRole('button', { name: 'Import…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Import settings and dictionary' });
    await dialog.getByRole('button', { name: 'Choose file…' }).click();
    await expect.poll(() => callsOf(host, 'portable_import_preview').length).toBe(1);
    await dialog.getByText('Choose what to import, then pick the file. Nothing changes until you confirm.').waitFor();
    expect(await dialog.getByRole('alert').count()).toBe(0);
    expect(await dialog.getByRole('button', { name: 'Choose file…' }).isEnabled()).toBe(true);

    await dialog.getByLabel('Replace my dictionary instead of adding to it (removed entries are listed before you confirm)').check();
    await dialog.getByRole('button', { name: 'Choose file…' }).click();
    await dialog.getByText('Speech model: whisper-1 (openai) → large-v3 (local)').waitFor();
    expect(callsOf(host, 'portable_import_preview').map((c) => c.args)).toEqual([
      { categories: ['settings', 'dictionary'], mode: 'merge' },
      { categories: ['settings', 'dictionary'], mode: 'replace_selected' },
    ]);
    await dialog.getByText('1 to add, 12 already here.').waitFor();
    await dialog.getByText(' Here: Ada Lovelace · File: Ada King').waitFor();
    const importButton = dialog.getByRole('button', { name: 'Import', exact: true });
    expect(await importButton.isDisabled()).toBe(true);
    // The setting's box does not settle the entry that differs.
    await dialog.getByLabel('Use the file’s value').uncheck();
    expect(await importButton.isDisabled()).toBe(true);
    await dialog.getByLabel('Keep mine').check();
    expect(await importButton.isEnabled()).toBe(true);
    await importButton.click();
    await dialog.waitFor({ state: 'detached' });
    expect(callsOf(host, 'portable_import_apply').map((c) => c.args)).toEqual([{ importId: IMPORT_ID, choices: { [SETTING]: 'local', [CONFLICT]: 'local' } }]);
    await backup.getByText('Imported. 1 setting was kept but not applied; see “Not applied on this device”. You can undo it below.').waitFor();
    expect(callsOf(host, 'portable_import_discard')).toEqual([]);

    // Closing with a preview drops it on the native side.
    await backup.getByRole('button', { name: 'Import…' }).click();
    await dialog.getByRole('button', { name: 'Choose file…' }).click();
    await dialog.getByRole('button', { name: 'Import', exact: true }).waitFor();
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await expect.poll(() => callsOf(host, 'portable_import_discard').map((c) => c.args)).toEqual([{ importId: IMPORT_ID }]);
  });

  it('undoes the last import, and disables undo after a later change', async () => {
    const last = { import_id: IMPORT_ID, rollback_snapshot_id: SNAPSHOT_ID, local_revision: 7, current_revision: 7, categories: ['dictionary'] };
    const { page, host, settings, state } = await openSync({
      status: status({ last_import: last, kept: [{ key: 'dictation_mode', value: 'super', reason: 'no_matching_mode' }] }),
      more: (host) => host.handlers.set('portable_rollback', () => ({ value: { state: 'applied', import_id: IMPORT_ID, local_revision: 9, rollback_snapshot_id: SNAPSHOT_ID } })),
    });
    const backup = group(settings, 'Backup and restore');
    const undo = row(backup, 'Undo the last import');
    await undo.getByText('Puts back the dictionary you had before it.').waitFor();
    await backup.getByText('Default mode: Super. No mode of that kind exists here.').waitFor();
    await undo.getByRole('button', { name: 'Undo import' }).click();
    await backup.getByText('The import was undone.').waitFor();
    expect(callsOf(host, 'portable_rollback').map((c) => c.args)).toEqual([{ importId: IMPORT_ID, rollbackSnapshotId: SNAPSHOT_ID, expectedLocalRevision: 7 }]);

    state.status = status({ last_import: { ...last, current_revision: 8 } });
    await sync(host, page);
    await undo.getByText('Settings or dictionary changed after the last import, so undoing it would overwrite those changes.').waitFor();
    expect(await undo.getByRole('button', { name: 'Undo import' }).isDisabled()).toBe(true);
  });

  it('follows a theme an import applied: the rail names it and the page wears it', async () => {
    const { page, host, settings, state } = await openSync();
    const appearance = settings.getByRole('navigation', { name: 'Settings sections' }).getByRole('button', { name: /^Appearance/ });
    await expect.poll(() => appearance.textContent()).toContain('Paper');
    state.status = status({ theme: { id: 'dark', kind: 'dark' } });
    await sync(host, page, 'applied');
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe('dark');
    await expect.poll(() => appearance.textContent()).toContain('Dark');
    await appearance.click();
    await settings.getByRole('button', { name: /^Dark/, pressed: true }).waitFor();
    await settings.screenshot({ path: join(ARTIFACTS_DIR, 'settings-theme-followed.png') });
  });

  it('is found by the settings search, from another section', async () => {
    const { settings } = await openSync();
    await settings.getByRole('navigation', { name: 'Settings sections' }).getByRole('button', { name: /^General/ }).click();
    await settings.getByRole('searchbox', { name: 'Search settings' }).fill('export settings');
    const results = settings.getByRole('list', { name: 'Matching settings' });
    await results.getByRole('button', { name: /Export settings and dictionary/ }).waitFor();
    await settings.getByRole('searchbox', { name: 'Search settings' }).fill('read saved text');
    await results.getByRole('button', { name: /Read saved text/ }).waitFor();
  });
});

describe('Sync between devices', () => {
  it('walks the set-up dialog from its choices through the account’s preview to confirmation', async () => {
    const preview = held();
    const { page, host, settings } = await openSync({
      more: (host) => {
        host.handlers.set('sync_preview', preview.handler);
        host.handlers.set('sync_confirm', () => ({ value: { state: 'applied', import_id: IMPORT_ID, local_revision: 3, rollback_snapshot_id: SNAPSHOT_ID, outcomes: {} } }));
      },
    });
    const group_ = group(settings, 'Sync between devices');
    await group_.getByRole('button', { name: 'Set up sync…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Set up sync' });
    await dialog.getByText('Recommended: settings and dictionary. This selection excludes transcripts, recordings and provider keys.').waitFor();
    await dialog.getByLabel('Settings', { exact: true }).uncheck();
    await dialog.getByLabel('Dictionary', { exact: true }).uncheck();
    expect(await dialog.getByRole('button', { name: 'Compare' }).isDisabled()).toBe(true);
    await dialog.getByLabel('Dictionary', { exact: true }).check();
    await dialog.getByLabel('Settings', { exact: true }).check();
    await dialog.getByLabel(/Restore once/).check();
    await dialog.getByRole('button', { name: 'Compare' }).click();
    await dialog.getByRole('button', { name: 'Checking your account…' }).waitFor();
    expect(await dialog.getByRole('button', { name: 'Checking your account…' }).isDisabled()).toBe(true);
    expect(callsOf(host, 'sync_preview').map((c) => c.args)).toEqual([{ categories: ['settings', 'dictionary'], disposition: 'restore_once' }]);

    preview.release({ value: { preview: { ...PREVIEW, conflict_ids: [], dictionary: { ...PREVIEW.dictionary, conflicts: [] } }, cloud: { settings: 4, dictionary: 30 }, uploads: { settings: 0, dictionary: 0 } } });
    await dialog.getByText('In your account: 4 settings and 30 dictionary entries.', { exact: true }).waitFor();
    await dialog.getByLabel('Use the account’s value').waitFor();
    await dialog.getByRole('button', { name: 'Restore once' }).click();
    await dialog.waitFor({ state: 'detached' });
    expect(callsOf(host, 'sync_confirm').map((c) => c.args)).toEqual([{ importId: IMPORT_ID, choices: {} }]);
    await group_.getByText('Restored from your account. Sync stays off. You can undo it below.').waitFor();
  });

  it('disables "Sync now" while paused and shows both sides of each conflict, a missing one as deleted', async () => {
    const paused = {
      joined: ['settings', 'dictionary'],
      paused: true,
      last_success_ms: null,
      pending: 2,
      last_error: null,
      notices: [{ kind: 'account_reset' }],
      conflicts: [
        { id: CONFLICT, key: null, local: hint('Ada Lovelace'), remote: null },
        { id: SETTING, key: 'ui_language', local: 'en', remote: 'he' },
      ],
    };
    const { page, host, settings, state } = await openSync({ status: status({ sync: paused }) });
    const group_ = group(settings, 'Sync between devices');
    const status_ = row(group_, 'Syncing settings and dictionary — paused on this device');
    await status_.getByText('Not synced yet. 2 changes waiting to upload.').waitFor();
    expect(await status_.getByRole('button', { name: 'Sync now' }).isDisabled()).toBe(true);
    await group_.getByText('Your Quillo account’s cloud data was reset or is being deleted. Nothing on this computer was removed.').waitFor();

    const entry = row(group_, 'A dictionary entry was changed on two devices');
    await entry.getByText('On this computer: Ada Lovelace').waitFor();
    await entry.getByText('In your account: deleted').waitFor();
    const language = row(group_, 'Interface language was changed on two devices');
    await language.getByText('On this computer: English').waitFor();
    await language.getByText('In your account: Hebrew').waitFor();
    await language.getByRole('button', { name: 'Use the account’s' }).click();
    await expect.poll(() => callsOf(host, 'sync_resolve').map((c) => c.args)).toEqual([{ id: SETTING, choice: 'incoming' }]);

    await status_.getByRole('button', { name: 'Resume' }).click();
    await expect.poll(() => callsOf(host, 'sync_control').map((c) => c.args)).toEqual([{ action: 'resume' }]);
    state.status = status({ sync: { ...paused, paused: false, conflicts: [], notices: [] } });
    await sync(host, page);
    const running = row(group_, 'Syncing settings and dictionary');
    await running.getByRole('button', { name: 'Pause on this device' }).waitFor();
    await running.getByRole('button', { name: 'Sync now' }).click();
    await expect.poll(() => callsOf(host, 'sync_control').map((c) => c.args.action)).toEqual(['resume', 'now']);

    await group_.getByRole('button', { name: 'Turn off…' }).click();
    await group_.getByRole('button', { name: 'Turn off on all devices' }).click();
    await group_.getByText('Sync is off on all your devices.').waitFor();
    expect(callsOf(host, 'sync_turn_off').map((c) => c.args)).toEqual([{ category: 'settings' }, { category: 'dictionary' }]);
  });
});

describe('Transcript history', () => {
  it('enables sync only with the box ticked and the exact trust marker', async () => {
    const previews = [
      { id: '5e5e5e5e-1111-4222-8333-444455556666', local_records: 3, trust: 'firebase-service-readable-v2' },
      { id: '6f6f6f6f-1111-4222-8333-444455556666', local_records: 12, trust: MARKER },
    ];
    const { page, host, settings } = await openSync({ more: (host) => host.handlers.set('transcript_preview', () => ({ value: previews.shift() })) });
    const history = group(settings, 'Transcript history');
    await history.getByRole('button', { name: 'Set up history…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Set up transcript history' });
    await dialog.getByRole('button', { name: 'Preview history upload' }).click();
    await dialog.getByText('3 existing text records will be enrolled.', { exact: false }).waitFor();
    const agree = dialog.getByLabel(/I agree to upload transcript text/);
    const enable = dialog.getByRole('button', { name: 'Enable transcript sync' });
    await agree.check();
    expect(await enable.isDisabled()).toBe(true);

    await dialog.getByLabel('Include existing history shown in the preview').check();
    await dialog.getByRole('button', { name: 'Preview history upload' }).click();
    await dialog.getByText('12 existing text records will be enrolled.', { exact: false }).waitFor();
    expect(await enable.isDisabled()).toBe(true);
    await agree.check();
    expect(await enable.isEnabled()).toBe(true);
    await enable.click();
    await dialog.waitFor({ state: 'detached' });
    expect(callsOf(host, 'transcript_preview').map((c) => c.args)).toEqual([{ mode: 'future_only' }, { mode: 'include_existing' }]);
    expect(callsOf(host, 'transcript_confirm').map((c) => c.args)).toEqual([{ id: '6f6f6f6f-1111-4222-8333-444455556666', trust: MARKER }]);
  });

  it('merges "Load next page" by id, and reads the first page again on a history event only once one was shown', async () => {
    const record = (id: string, text: string) => ({
      id,
      category: 'transcripts',
      origin_device_id: 'desk-1',
      content: { state: 'live', data: { kind: 'original', text, recorded_at_ms: 0, created_at_ms: 0, original_record_id: null, parent_record_id: null } },
    });
    const A = 'aaaaaaaa-1111-4222-8333-444455556666';
    const B = 'bbbbbbbb-1111-4222-8333-444455556666';
    const C = 'cccccccc-1111-4222-8333-444455556666';
    const { page, host, settings } = await openSync({
      history: { joined: true, not_synced: 0, pending: 0, copies: 3, last_success_ms: null, error: null },
      more: (host) => {
        host.handlers.set('transcript_page', (args) =>
          args.after === null ? { value: { records: [record(A, 'first'), record(B, 'second')], next: B } } : { value: { records: [record(B, 'second, edited'), record(C, 'third')], next: null } },
        );
        host.handlers.set('transcript_edit', () => ({ value: null }));
        host.handlers.set('transcript_delete', () => ({ refuse: 'offline' }));
      },
    });
    const history = group(settings, 'Transcript history');
    await history.getByText('Transcript sync is on').waitFor();
    await sync(host, page, 'history');
    await expect.poll(() => callsOf(host, 'transcript_status').length).toBeGreaterThan(1);
    expect(callsOf(host, 'transcript_page')).toEqual([]);

    await history.getByRole('button', { name: 'View local text copies' }).click();
    await history.getByRole('button', { name: 'Load next page' }).click();
    await history.getByText('third').waitFor();
    const texts = await history.locator('.sync-text').allTextContents();
    expect(texts).toEqual(['first', 'second, edited', 'third']);
    expect(await history.getByRole('button', { name: 'Load next page' }).count()).toBe(0);
    expect(callsOf(host, 'transcript_page').map((c) => c.args)).toEqual([
      { after: null, restore: false },
      { after: B, restore: false },
    ]);
    expect(await history.getByRole('button', { name: 'Play audio' }).first().getAttribute('title')).toBe('Audio was not backed up');

    await sync(host, page, 'history');
    await expect.poll(() => callsOf(host, 'transcript_page').length).toBe(3);
    await expect.poll(() => history.locator('.sync-text').allTextContents()).toEqual(['first', 'second']);

    // An edited version goes under its parent; a refused deletion keeps the dialog with its reason.
    await history.getByRole('button', { name: 'Save an edited version…' }).first().click();
    const edit = page.getByRole('dialog', { name: 'Save a separate edited version' });
    await edit.getByLabel('Edited text').fill('first, better');
    await edit.getByRole('button', { name: 'Save version' }).click();
    await edit.waitFor({ state: 'detached' });
    expect(callsOf(host, 'transcript_edit').map((c) => c.args)).toEqual([{ parent: A, text: 'first, better' }]);
    await expect.poll(() => callsOf(host, 'transcript_page').length).toBe(4);
    await history.getByRole('button', { name: 'Delete synced attempt and versions…' }).first().click();
    const remove = page.getByRole('dialog', { name: 'Delete synced text?' });
    await remove.getByRole('button', { name: 'Delete synced text' }).click();
    await remove.getByRole('alert').filter({ hasText: 'Your account could not be reached.' }).waitFor();
    expect(callsOf(host, 'transcript_delete').map((c) => c.args)).toEqual([{ id: A }]);
  });
});

// A theme setting from a file: it carries the other kind than the theme in use.
function themeChange(theme: string) {
  const kind = theme === 'paper' ? 'light' : 'dark';
  return { id: '00000000-0000-4000-8000-000000000008', key: 'theme', current: kind, incoming: kind === 'light' ? 'dark' : 'light', outcome: { outcome: 'applied', reason: null } };
}

describe('looks', () => {
  it.each(['paper', 'dark'])('the groups and dialogs in %s', async (theme) => {
    const sync_ = {
      joined: ['settings', 'dictionary'],
      paused: false,
      last_success_ms: null,
      pending: 1,
      last_error: 'offline',
      notices: [],
      conflicts: [{ id: CONFLICT, key: null, local: hint('Ada Lovelace'), remote: null }],
    };
    const last = { import_id: IMPORT_ID, rollback_snapshot_id: SNAPSHOT_ID, local_revision: 7, current_revision: 7, categories: ['settings', 'dictionary'] };
    const { page, host, settings, problems, state } = await openSync(
      {
        status: status({ sync: sync_, last_import: last, kept: [{ key: 'transcription_model', value: { provider: 'local', model: 'large-v3' }, reason: 'model_not_installed' }] }),
        history: { joined: true, not_synced: 2, pending: 1, copies: 1, last_success_ms: null, error: null },
        more: (host) => {
          host.handlers.set('sync_preview', () => ({ value: { preview: PREVIEW, cloud: { settings: 4, dictionary: 30 }, uploads: { settings: 1, dictionary: 2 } } }));
          host.handlers.set('transcript_page', () => ({
            value: {
              records: [
                {
                  id: 'aaaaaaaa-1111-4222-8333-444455556666',
                  category: 'transcripts',
                  origin_device_id: 'desk-1',
                  content: { state: 'live', data: { kind: 'original', text: 'Copied words stay here.', recorded_at_ms: 0, created_at_ms: 0, original_record_id: null, parent_record_id: null } },
                },
              ],
              next: 'aaaaaaaa-1111-4222-8333-444455556666',
            },
          }));
          host.handlers.set('portable_import_preview', () => ({ value: { ...PREVIEW, settings: [...PREVIEW.settings, themeChange(theme)] } }));
          host.handlers.set('transcript_preview', () => ({ value: { id: '6f6f6f6f-1111-4222-8333-444455556666', local_records: 12, trust: MARKER } }));
        },
      },
      { theme, viewport: { width: 1100, height: 1400 } },
    );
    await group(settings, 'Sync between devices').getByText('In your account: deleted').waitFor();
    await page.evaluate(() => document.fonts.ready);
    for (const [name, title] of [
      ['history', 'Transcript history'],
      ['backup', 'Backup and restore'],
      ['devices', 'Sync between devices'],
    ]) {
      await group(settings, title!).screenshot({ path: join(ARTIFACTS_DIR, `sync-group-${name}-${theme}.png`) });
    }

    await settings.getByRole('button', { name: 'Import…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Import settings and dictionary' });
    await dialog.getByRole('button', { name: 'Choose file…' }).click();
    await dialog.getByText('Differs').waitFor();
    // The theme in use is named, not its kind.
    await dialog.getByText(theme === 'paper' ? 'Theme: Paper → Dark' : 'Theme: Dark → Light').waitFor();
    await dialog.screenshot({ path: join(ARTIFACTS_DIR, `sync-import-${theme}.png`) });
    await dialog.getByRole('button', { name: 'Cancel' }).click();

    state.status = status({ last_import: last });
    await sync(host, page);
    await settings.getByRole('button', { name: 'Set up sync…' }).click();
    const setup = page.getByRole('dialog', { name: 'Set up sync' });
    await setup.screenshot({ path: join(ARTIFACTS_DIR, `sync-setup-${theme}.png`) });
    await setup.getByRole('button', { name: 'Compare' }).click();
    await setup.getByText('Differs').waitFor();
    await setup.screenshot({ path: join(ARTIFACTS_DIR, `sync-setup-preview-${theme}.png`) });
    await setup.getByRole('button', { name: 'Cancel' }).click();

    await settings.getByRole('button', { name: 'View local text copies' }).click();
    const historyGroup = group(settings, 'Transcript history');
    await historyGroup.getByText('Copied words stay here.').waitFor();
    await historyGroup.screenshot({ path: join(ARTIFACTS_DIR, `sync-group-history-rows-${theme}.png`) });
    await historyGroup.getByRole('button', { name: 'Save an edited version…' }).click();
    const edit = page.getByRole('dialog', { name: 'Save a separate edited version' });
    await edit.screenshot({ path: join(ARTIFACTS_DIR, `sync-edit-${theme}.png`) });
    await edit.getByRole('button', { name: 'Cancel' }).click();

    await settings.getByRole('button', { name: 'Set up history…' }).click();
    const history = page.getByRole('dialog', { name: 'Set up transcript history' });
    await history.getByRole('button', { name: 'Preview history upload' }).click();
    await history.getByLabel(/I agree to upload/).check();
    await history.screenshot({ path: join(ARTIFACTS_DIR, `sync-history-${theme}.png`) });
    expect(problems).toEqual([]);
  });
});
