import { describe, expect, it } from 'vitest';
import { FakeClock } from '../core/clock-fake';
import type { NativeLink } from '../core/link';
import { CANCEL, CHECK, DOWNLOAD, INSTALL, STATUS, downloadBar, downloadLine, headline, installedLine, megabytes, readUpdateView, Updates, type UpdatesState, type UpdateView } from './model';

const VIEW: UpdateView = { stage: 'unchecked', installed: '0.40.8', available: null, notes: null, downloaded: 0, total: null, checked_at: null, error: null };
const state = (view: Partial<UpdateView> | null, error: string | null = null, acting = false): UpdatesState => ({ view: view === null ? null : { ...VIEW, ...view }, error, acting });

describe('update panel', () => {
  // Row by row: each case meets its row's condition and every later one, so the first match shows.
  it.each([
    [state({ stage: 'error', error: 'The update feed could not be reached.', available: '0.41.0' }), 'Could not check for updates'],
    [state({ stage: 'ready', available: '0.41.0' }, 'Finish recording and transcription before updating.'), 'Update failed'],
    [state({ stage: 'available', available: '0.41.0', error: 'Download failed.' }), 'Update failed'],
    [state({ stage: 'ready', available: '0.41.0' }), 'Ready to install'],
    [state({ stage: 'downloading', available: '0.41.0' }), 'Downloading 0.41.0'],
    [state({ stage: 'downloading' }), 'Downloading'],
    [state({ stage: 'installing', available: '0.41.0' }), 'Preparing to update and restart'],
    [state({ stage: 'checking', available: '0.41.0' }), 'Checking for updates'],
    [state({ stage: 'available', available: '0.41.0' }), 'Version 0.41.0 is available'],
    [state({ stage: 'current' }), 'Pellwick Ziduvid is up to date'],
    [state({ stage: 'unchecked' }), 'Not checked yet'],
    [state(null), 'Not checked yet'],
  ])('%j reads %s', (s, text) => {
    expect(headline(s, 'Pellwick Ziduvid')).toBe(text);
  });

  it.each([
    [0, '0 MB'],
    [524_287, '0 MB'],
    [524_288, '1 MB'],
    [15_728_640, '15 MB'],
    [16_252_928, '16 MB'],
  ])('%i bytes are %s', (bytes, text) => {
    expect(megabytes(bytes)).toBe(text);
  });

  it('stands the bar at 35 % without a total and counts what came', () => {
    expect(downloadBar({ ...VIEW, downloaded: 9_000_000, total: null })).toBe(35);
    expect(downloadLine({ ...VIEW, downloaded: 9_437_184, total: null })).toBe('9 MB downloaded');
    expect(downloadBar({ ...VIEW, downloaded: 1_000, total: 3_000 })).toBe(33);
    expect(downloadLine({ ...VIEW, downloaded: 10_485_760, total: 41_943_040 })).toBe('10 MB of 40 MB downloaded');
    expect(readUpdateView({ ...VIEW, total: 0 })?.total).toBeNull();
  });

  it('reads checked_at as seconds', () => {
    const seen: number[] = [];
    const at = (ms: number) => {
      seen.push(ms);
      return 'then';
    };
    expect(installedLine({ ...VIEW, checked_at: 1_765_000_000 }, at)).toBe('Installed 0.40.8 · last checked then');
    expect(seen).toEqual([1_765_000_000_000]);
    expect(installedLine({ ...VIEW, checked_at: null }, at)).toBe('Installed 0.40.8 · no successful check yet');
    expect(installedLine(null, at)).toBe('Checking…');
  });
});

describe('updates hook', () => {
  function shell(answers: Record<string, () => unknown>) {
    const calls: string[] = [];
    const link = {
      invoke(command: string) {
        calls.push(command);
        const answer = answers[command];
        if (answer === undefined) return Promise.reject('Untrusted document.');
        try {
          return Promise.resolve(answer());
        } catch (e) {
          return Promise.reject(e);
        }
      },
    } as unknown as Pick<NativeLink, 'invoke'>;
    return { link, calls };
  }

  it('polls every second, checks first at 10 s and then every 6 hours, and stops', async () => {
    const clock = new FakeClock();
    const { link, calls } = shell({ updates_status: () => VIEW, updates_check: () => ({ ...VIEW, stage: 'current' }) });
    const updates = new Updates(link, clock);
    let changes = 0;
    updates.subscribe(() => changes++);
    updates.start();
    await clock.advance(9_999);
    expect(calls.filter((c) => c === CHECK)).toEqual([]);
    expect(calls.filter((c) => c === STATUS)).toHaveLength(10);
    expect(changes).toBe(1);  // the same status every second: its views are told once
    await clock.advance(1);
    expect(calls.filter((c) => c === CHECK)).toHaveLength(1);
    await clock.advance(21_600_000 - 1);
    expect(calls.filter((c) => c === CHECK)).toHaveLength(1);
    await clock.advance(1);
    expect(calls.filter((c) => c === CHECK)).toHaveLength(2);
    updates.stop();
    const before = calls.length;
    await clock.advance(30_000_000);
    expect(calls.length).toBe(before);
  });

  it('reads nothing while the page is hidden, and at once and every second again once it is shown', async () => {
    const clock = new FakeClock();
    const { link, calls } = shell({ updates_status: () => VIEW });
    let hidden = false;
    let changed = () => {};
    const page = {
      hidden: () => hidden,
      listen(change: () => void) {
        changed = change;
        return () => (changed = () => {});
      },
    };
    const updates = new Updates(link, clock, page);
    const reads = () => calls.filter((c) => c === STATUS).length;
    updates.start();
    await clock.advance(2_500);
    expect(reads()).toBe(3);
    hidden = true;
    changed();
    await clock.advance(60_000);
    expect(reads()).toBe(3);
    hidden = false;
    changed();
    expect(reads()).toBe(4);
    changed();  // told twice: still one poll
    await clock.advance(3_000);
    expect(reads()).toBe(7);
    updates.stop();
    hidden = true;
    changed();
    hidden = false;
    changed();
    await clock.advance(3_000);
    expect(reads()).toBe(7);
  });

  it('reads the status after a cancel, takes other replies as the view, and keeps a refusal as the error', async () => {
    const clock = new FakeClock();
    let stage = 'ready';
    const { link, calls } = shell({
      updates_status: () => ({ ...VIEW, stage }),
      updates_cancel: () => {
        stage = 'unchecked';
        return null;
      },
      updates_download: () => ({ ...VIEW, stage: 'ready', available: '0.41.0' }),
    });
    const updates = new Updates(link, clock);
    await updates.action(CANCEL);
    expect(calls).toEqual([CANCEL, STATUS]);
    expect(updates.get()).toEqual({ view: { ...VIEW, stage: 'unchecked' }, error: null, acting: false });
    await updates.action(DOWNLOAD);
    expect(updates.get().view?.available).toBe('0.41.0');
    await updates.action(INSTALL);
    expect(updates.get()).toMatchObject({ error: 'Untrusted document.', acting: false });
  });
});
