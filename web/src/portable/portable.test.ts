import { describe, expect, it } from 'vitest';
import { deferred, FakeShell } from '../core/shell-fake';
import { PortableClient, PortableStatusFollower } from './client';
import { readImportPreview, readPortableStatus, readReceipt } from './records';
import { applyErrorText, dictionaryEntryText, FAILED, reasonText, resultSentence, settingLabel, settingValue, syncErrorText } from './vocabulary';

const polish = (instructions: string, rewrite?: string) => ({ instructions, ...(rewrite === undefined ? {} : { formatting: { rewrite } }) });

describe('settingValue', () => {
  it.each([
    ['dictation_mode', 'super', 'Super'],
    ['ui_language', 'he', 'Hebrew'],
    ['input_language', 'mixed', 'Mixed Hebrew and English'],
    ['ui_language', 'fr', 'fr'],
    ['theme', null, 'Not set'],
    ['output_language', { mode: 'translate', language: 'fr' }, 'Translate to fr'],
    ['output_language', { mode: 'translate', language: 'he' }, 'Translate to Hebrew'],
    ['output_language', { mode: 'preserve' }, 'Keep the spoken language'],
    ['transcription_model', { provider: 'openai', model: 'whisper-1' }, 'whisper-1 (openai)'],
    ['cleanup', { mode: 'off' }, 'Off'],
    ['cleanup', { mode: 'enabled', selection: { provider: 'openai', model: 'gpt-4.1-mini' }, reasoning: 'provider_default' }, 'gpt-4.1-mini (openai)'],
    ['cleanup', { mode: 'enabled', selection: { provider: 'openai', model: 'o4' }, reasoning: 'low' }, 'o4 (openai), low reasoning'],
    ['polish_instructions', polish('a'.repeat(80), 'light'), `${'a'.repeat(80)} (light)`],
    ['polish_instructions', polish('b'.repeat(81), 'concise'), `${'b'.repeat(80)}… (concise)`],
    ['polish_instructions', polish(`${'c'.repeat(50)}\n${'d'.repeat(69)}`), `${'c'.repeat(50)}… (polished)`],
    ['delivery', { paste: true }, '{"paste":true}'],
  ])('%s %j reads %j', (key, value, text) => {
    expect(settingValue(key, value)).toBe(text);
  });
});

describe('sentences', () => {
  it('shows a native sentence under 300 characters and a fallback otherwise', () => {
    expect(syncErrorText('x'.repeat(299))).toBe('x'.repeat(299));
    expect(syncErrorText('x'.repeat(300))).toBe(FAILED);
    expect(syncErrorText('')).toBe(FAILED);
    expect(syncErrorText(new Error('boom'))).toBe(FAILED);
    expect(syncErrorText('not_signed_in')).toBe('Sign in with Google first.');
  });

  it('names labels, reasons, entries and receipt reasons', () => {
    expect(settingLabel('delivery')).toBe('Pasted text');
    expect(reasonText('missing_key')).toBe('Add this provider’s key on this computer to use it.');
    expect(reasonText('later_reason')).toBeNull();
    expect(dictionaryEntryText({ kind: 'hint', enabled: true, text: 'Kubernetes' })).toBe('Kubernetes');
    expect(dictionaryEntryText({ kind: 'correction', enabled: true, from: 'teh', to: 'the' })).toBe('teh → the');
    expect(dictionaryEntryText({ kind: 'snippet', enabled: true, phrase: 'my mail', text: 'a@b.c' })).toBe('“my mail” → a@b.c');
    expect(applyErrorText('conflict')).toBe('Choose which version to keep for every entry marked “Differs”.');
    expect(applyErrorText('applied')).toBeNull();
  });

  it('counts settings kept but not applied in the result sentence', () => {
    const o = (outcome: string) => ({ outcome, reason: null });
    expect(resultSentence('Imported.', { theme: o('applied') })).toBe('Imported. You can undo it below.');
    expect(resultSentence('Imported.', { theme: o('preserved'), cleanup: o('applied') })).toBe(
      'Imported. 1 setting was kept but not applied; see “Not applied on this device”. You can undo it below.',
    );
    expect(resultSentence('Imported.', { theme: o('preserved'), cleanup: o('partial') })).toContain(' 2 settings were kept but not applied;');
  });
});

describe('records', () => {
  it('reads a status with and without sync, and refuses a malformed one', () => {
    const base = { sync_available: true, last_import: null, kept: [], sync: null, theme: null };
    expect(readPortableStatus(base)).toEqual(base);
    const conflict = { id: 'c1', key: null, local: { kind: 'hint', text: 'a' }, remote: null };
    const sync = { joined: ['settings'], paused: true, last_success_ms: 5, pending: 2, last_error: 'offline', notices: [{ kind: 'account_reset' }], conflicts: [conflict] };
    expect(readPortableStatus({ ...base, sync })?.sync).toEqual({ ...sync, notices: [{ kind: 'account_reset', category: null }] });
    expect(readPortableStatus({ ...base, kept: [{ key: 'theme' }] })).toBeNull();
    expect(readPortableStatus({ ...base, last_import: { import_id: 'i' } })).toBeNull();
    expect(readPortableStatus('nope')).toBeNull();
  });

  it('reads previews and receipts', () => {
    const dictionary = { added: [], unchanged: 3, conflicts: [], removed: [], overlapping: 0, reordered: false };
    const change = { id: 's1', key: 'theme', current: 'paper', incoming: 'nord', outcome: { outcome: 'preserved', reason: 'unsupported' } };
    expect(readImportPreview({ import_id: 'i', conflict_ids: [], settings: [change], dictionary })?.settings[0]).toEqual({
      id: 's1',
      key: 'theme',
      current: 'paper',
      incoming: 'nord',
      outcome: 'preserved',
      reason: 'unsupported',
    });
    expect(readImportPreview({ import_id: 'i', conflict_ids: [], settings: [], dictionary: {} })).toBeNull();
    expect(readReceipt({ state: 'not_applied', import_id: 'i', reason: 'conflict' })).toEqual({ state: 'not_applied', reason: 'conflict' });
    expect(readReceipt({ state: 'applied', outcomes: { theme: { outcome: 'applied' } } })).toEqual({
      state: 'applied',
      outcomes: { theme: { outcome: 'applied', reason: null } },
    });
  });
});

const STATUS = { sync_available: false, last_import: null, kept: [], sync: null, theme: null };

describe('PortableClient', () => {
  it('sends each command with its arguments and reads the answers', async () => {
    const shell = new FakeShell();
    shell.handlers.set('portable_import_preview', () => null);
    shell.handlers.set('portable_rollback', () => ({ state: 'applied', outcomes: {} }));
    shell.handlers.set('sync_resolve', () => null);
    shell.handlers.set('portable_status', () => ({ unexpected: true, kept: 'x' }));
    const client = new PortableClient(shell);
    await expect(client.preview(['settings', 'dictionary'], 'merge')).resolves.toBeNull();
    await expect(client.rollback('i', 's', 7)).resolves.toEqual({ state: 'applied', outcomes: {} });
    await client.syncResolve('c', 'local');
    await expect(client.status()).rejects.toBe('invalid_response');
    await expect(client.syncControl('pause')).rejects.toBe('Untrusted document.');
    const args = (calls: { args: unknown }[]) => calls.map((call) => call.args);
    expect(args(shell.called('portable_import_preview'))).toEqual([{ categories: ['settings', 'dictionary'], mode: 'merge' }]);
    expect(args(shell.called('portable_rollback'))).toEqual([{ importId: 'i', rollbackSnapshotId: 's', expectedLocalRevision: 7 }]);
    expect(args(shell.called('sync_resolve'))).toEqual([{ id: 'c', choice: 'local' }]);
    expect(args(shell.called('sync_control'))).toEqual([{ action: 'pause' }]);
  });
});

describe('PortableStatusFollower', () => {
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

  it('reads at once and on every quillo-sync event; a failure keeps the last status', async () => {
    const shell = new FakeShell();
    let answer: unknown = STATUS;
    shell.handlers.set('portable_status', () => {
      if (answer instanceof Error) throw 'offline';
      return answer;
    });
    const follower = new PortableStatusFollower(new PortableClient(shell));
    follower.start();
    await settle();
    expect(follower.get()).toEqual({ status: STATUS, failed: false });
    answer = new Error();
    shell.emit('quillo-sync', { kind: 'status' });
    await settle();
    expect(follower.get()).toEqual({ status: STATUS, failed: true });
    answer = { ...STATUS, sync_available: true };
    shell.emit('quillo-sync', { kind: 'history' });
    await settle();
    expect(follower.get()).toEqual({ status: { ...STATUS, sync_available: true }, failed: false });
    follower.close();
    expect(shell.listening('quillo-sync')).toBe(0);
  });

  it('lets the reading that answers last win', async () => {
    const shell = new FakeShell();
    const answers = [deferred<unknown>(), deferred<unknown>()];
    let n = 0;
    shell.handlers.set('portable_status', () => answers[n++]!.promise);
    const follower = new PortableStatusFollower(new PortableClient(shell));
    follower.start();
    await settle();
    shell.emit('quillo-sync', { kind: 'status' });
    await settle();
    expect(n).toBe(2);
    answers[1]!.resolve({ ...STATUS, kept: [{ key: 'theme', value: 'x', reason: 'unsupported' }] });
    await settle();
    answers[0]!.resolve(STATUS);
    await settle();
    expect(follower.get().status).toEqual(STATUS);
  });

  it('drops a listener that attaches after the close', async () => {
    const shell = new FakeShell();
    shell.handlers.set('portable_status', () => STATUS);
    const follower = new PortableStatusFollower(new PortableClient(shell));
    follower.start();
    follower.close();
    await settle();
    expect(shell.listening('quillo-sync')).toBe(0);
    expect(follower.get().status).toBeNull();
  });
});
