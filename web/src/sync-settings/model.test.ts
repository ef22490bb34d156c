import { describe, expect, it } from 'vitest';
import type { ImportPreview, SyncState } from '../portable/records';
import { keptLines, receiptText, toggleCategory, undoView } from './backup';
import { canEnable, mergePage, readHistoryStatus, statusDetail, textRow, TRUST_MARKER, type HistoryRecord } from './history';
import { canConfirm, previewView } from './preview';
import { conflictRow, joinedDetail, joinedTitle, noticesText, syncedWhen } from './sync';
import { themeById } from '../theme/themes';

const hint = (text: string) => ({ kind: 'hint', enabled: true, text });
const EMPTY_DICTIONARY = { added: [], unchanged: 4, conflicts: [], removed: [], overlapping: 0, reordered: false };
const preview = (more: Partial<ImportPreview> = {}): ImportPreview => ({ import_id: 'imp', conflict_ids: [], settings: [], dictionary: EMPTY_DICTIONARY, ...more });

describe('previewView', () => {
  it('says nothing would change, naming the source', () => {
    expect(previewView(preview(), 'file', {}).nothing).toBe('Nothing would change: everything already matches the file.');
    const counts = { cloud: { settings: 3, dictionary: 10 }, uploads: { settings: 0, dictionary: 2 } };
    const view = previewView(preview(), 'account', {}, counts);
    expect(view.nothing).toBe('Nothing would change: everything already matches your account.');
    expect(view.account).toBe('In your account: 3 settings and 10 dictionary entries. Keeping in sync would upload 0 settings and 2 entries that exist only here.');
  });

  it('lists settings with their reasons and the dictionary with removals and entries that differ', () => {
    const p = preview({
      conflict_ids: ['c1'],
      settings: [
        { id: 's1', key: 'ui_language', current: 'en', incoming: 'he', outcome: 'applied', reason: null },
        { id: 's2', key: 'transcription_model', current: null, incoming: { provider: 'local', model: 'large' }, outcome: 'preserved', reason: 'model_not_installed' },
        { id: 's3', key: 'theme', current: 'nord', incoming: 'nord', outcome: 'unchanged', reason: null },
      ],
      dictionary: {
        added: [{ id: 'a1', entry: hint('x') }],
        unchanged: 4,
        conflicts: [{ id: 'c1', local: hint('Ada'), incoming: hint('ADA') }],
        removed: [{ id: 'r1', entry: { kind: 'correction', enabled: true, from: 'teh', to: 'the' } }],
        overlapping: 2,
        reordered: true,
      },
    });
    const view = previewView(p, 'file', { s1: 'local' });
    expect(view.nothing).toBeNull();
    expect(view.settings).toEqual([
      { id: 's1', text: 'Interface language: English → Hebrew', reason: null, useLabel: 'Use the file’s value', useIncoming: false },
      { id: 's2', text: 'Speech model: Not set → large (local)', reason: 'Download or import this model on this computer to use it.', useLabel: 'Use the file’s value', useIncoming: true },
    ]);
    expect(view.dictionary).toEqual({
      summary:
        '1 to add, 4 already here, 1 to remove. 2 incoming entries have the same words as one you already have; both are kept. Entries are put in a fixed order so every device applies overlapping rules alike.',
      removals: ['Remove: teh → the'],
      differs: [{ id: 'c1', text: ' Here: Ada · File: ADA', incomingLabel: 'Use the file’s', choice: null }],
    });
    expect(canConfirm(p, {}, false)).toBe(false);
    expect(canConfirm(p, { c1: 'local' }, false)).toBe(true);
    expect(canConfirm(p, { c1: 'local' }, true)).toBe(false);
  });
  // The theme setting holds a kind; the line names themes, the one in use by its own name.
  it.each([
    ['paper', 'light', 'dark', 'Theme: Paper → Dark'],
    ['nord', 'dark', 'light', 'Theme: Nord → Light'],
    ['dark', 'dark', 'system', 'Theme: Dark → System'],
    ['light', 'system', 'light', 'Theme: System → Light'],
  ])('names the themes of a theme change while %s is in use', (id, current, incoming, text) => {
    const p = preview({ settings: [{ id: 't', key: 'theme', current, incoming, outcome: 'applied', reason: null }] });
    expect(previewView(p, 'file', {}, null, themeById(id)).settings[0]?.text).toBe(text);
  });
});

describe('backup rules', () => {
  const last = { import_id: 'i', rollback_snapshot_id: 's', local_revision: 7, current_revision: 7, categories: ['settings', 'dictionary'] };
  it('allows undo only while the revision is the import’s', () => {
    expect(undoView(last)).toEqual({ possible: true, detail: 'Puts back the settings and dictionary you had before it.' });
    expect(undoView({ ...last, current_revision: 8 }).possible).toBe(false);
  });

  it('keeps the category order, lists kept settings and words receipts', () => {
    expect(toggleCategory(['dictionary'], 'settings', true)).toEqual(['settings', 'dictionary']);
    expect(toggleCategory(['settings', 'dictionary'], 'settings', false)).toEqual(['dictionary']);
    expect(keptLines([{ key: 'dictation_mode', value: 'super', reason: 'no_matching_mode' }])).toEqual(['Default mode: Super. No mode of that kind exists here.']);
    expect(receiptText({ state: 'not_applied', reason: 'stale_preview' }, 'Imported.').ok).toBe(false);
    expect(receiptText({ state: 'not_applied', reason: 'unheard_of' }, 'Imported.').text).toBe('That did not work. Nothing was changed.');
  });
});

describe('sync rules', () => {
  const sync: SyncState = { joined: ['settings', 'dictionary'], paused: true, last_success_ms: null, pending: 1, last_error: 'offline', notices: [], conflicts: [] };
  it('titles and details the joined row', () => {
    expect(joinedTitle(sync)).toBe('Syncing settings and dictionary — paused on this device');
    expect(joinedDetail(sync, 0).status).toBe(
      'Not synced yet. 1 change waiting to upload. Your account could not be reached. Check your connection; everything on this computer keeps working.',
    );
    expect(joinedDetail({ ...sync, pending: 0, last_error: null, last_success_ms: 0 }, 20 * 60_000).status).toBe('Last synced 20 min ago. No changes waiting.');
    expect(syncedWhen(0, 29_000)).toBe('just now');
    expect(syncedWhen(0, 31_000)).toBe('1 min ago');
  });

  it('shows both sides of a conflict, a missing one as deleted', () => {
    expect(conflictRow({ id: 'c', key: null, local: hint('Ada'), remote: null })).toEqual({
      id: 'c',
      title: 'A dictionary entry was changed on two devices',
      local: 'On this computer: Ada',
      remote: 'In your account: deleted',
    });
    expect(conflictRow({ id: 'c', key: 'ui_language', local: null, remote: 'he' }).title).toBe('Interface language was changed on two devices');
    expect(noticesText([{ kind: 'stopped', category: 'dictionary' }])).toBe(
      'Dictionary sync was turned off, or its cloud copy deleted, on another device. Dictionary on this computer stayed as it was.',
    );
  });
});

describe('history rules', () => {
  const record = (id: string, text: string, kind = 'original'): HistoryRecord => ({
    id,
    category: 'transcripts',
    origin_device_id: 'dev',
    content: { state: 'live', data: { kind, text, created_at_ms: 0, original_record_id: 'o', parent_record_id: 'p' } },
  });

  it('merges a later page by id: replaced in place, new ones appended', () => {
    const merged = mergePage([record('a', '1'), record('b', '2')], [record('b', '2 edited'), record('c', '3')]);
    expect(merged.map((r) => [r.id, (r.content.data as { text: string }).text])).toEqual([
      ['a', '1'],
      ['b', '2 edited'],
      ['c', '3'],
    ]);
  });

  it('enables history sync only with the box ticked and the exact marker', () => {
    const p = { id: 'p', local_records: 3, trust: TRUST_MARKER };
    expect(canEnable(p, true, false)).toBe(true);
    expect(canEnable(p, false, false)).toBe(false);
    expect(canEnable({ ...p, trust: `${TRUST_MARKER} ` }, true, false)).toBe(false);
    expect(canEnable(p, true, true)).toBe(false);
  });

  it('titles rows and details the status', () => {
    expect(textRow(record('a', 'hi', 'edited'))?.title).toBe('Edited version · text only — no audio');
    expect(textRow(record('a', 'hi', 'cleaned'))?.title).toBe('Cleaned result · text only — no audio');
    expect(textRow(record('a', 'hi'))?.detail).not.toContain('Parent');
    expect(textRow({ ...record('a', 'hi'), content: { state: 'deleted', data: null } })).toBeNull();
    expect(statusDetail({ joined: true, not_synced: 2, refused_edits: 0, pending: 3, last_success_ms: null, error: null })).toMatch(
      / 2 attempts exceed the sync text limits or use an unsupported model identifier; their saved text stays local\. 3 text changes waiting to upload\.$/,
    );
  });

  // Refused edits are not attempts over the text limits: each count gets its own sentence.
  const ATTEMPTS = ' 2 attempts exceed the sync text limits or use an unsupported model identifier; their saved text stays local.';
  const ONE_EDIT =
    ' 1 edited version was refused by the cloud, because its attempt already has as many versions as the cloud keeps or the text it was edited from is gone there; its text stays local.';
  const THREE_EDITS =
    ' 3 edited versions were refused by the cloud, because their attempt already has as many versions as the cloud keeps or the text they were edited from is gone there; their text stays local.';
  it.each([
    { not_synced: 2, refused_edits: 0, tail: ATTEMPTS },
    { not_synced: 0, refused_edits: 1, tail: ONE_EDIT },
    { not_synced: 2, refused_edits: 3, tail: ATTEMPTS + THREE_EDITS },
  ])('words $not_synced skipped attempts and $refused_edits refused edits apart', ({ tail, ...counts }) => {
    const detail = statusDetail({ joined: true, ...counts, pending: 0, last_success_ms: null, error: null });
    expect(detail.endsWith(`not end-to-end encrypted.${tail}`)).toBe(true);
  });

  it('reads a status from before refused edits were counted as none refused', () => {
    expect(readHistoryStatus({ joined: true, pending: 0, copies: 1, last_success_ms: null, error: null, not_synced: 2 })?.refused_edits).toBe(0);
    expect(readHistoryStatus({ joined: true, not_synced: 0, refused_edits: 4 })?.refused_edits).toBe(4);
  });
});
