import { describe, expect, it } from 'vitest';
import { FakeClock } from '../core/clock-fake';
import { PanelPage } from './model';
import { isPreview, PreviewShell } from './preview';
import type { EventName } from '../bridge/ipc';

const SESSION: EventName = 'quillo-session';
const THEME: EventName = 'quillo-theme';
const WAITING: EventName = 'quillo-waiting';

const OWN = 'pellwick://localhost';
const parent = {};
const message = (name: string, payload: unknown, more: Record<string, unknown> = {}) => ({
  source: parent,
  origin: OWN,
  data: { source: 'quillo-panel-preview', name, payload, ...more },
});

describe('preview shell', () => {
  it('is the page in preview when the query has the key, with or without a value', () => {
    expect([isPreview('?preview'), isPreview('?preview=1'), isPreview('?a=b&preview'), isPreview(''), isPreview('?previews')]).toEqual([true, true, true, false, false]);
  });

  it('delivers the parent’s messages to the listeners of their name, and nothing from elsewhere', async () => {
    const shell = new PreviewShell();
    const got: [string, unknown][] = [];
    await shell.listen(SESSION, (p) => got.push(['session', p]));
    const stop = await shell.listen(THEME, (p) => got.push(['theme', p]));

    expect(shell.deliver(message(SESSION, { kind: 'snapshot' }), parent, OWN)).toBe(1);
    expect(shell.deliver(message(THEME, { kind: 'light' }), parent, OWN)).toBe(1);
    const refused = [
      { ...message(SESSION, 1), origin: 'https://elsewhere.example' },
      { ...message(SESSION, 2), source: {} },
      message(SESSION, 3, { source: 'another-page' }),
      message(WAITING, 4),
    ];
    expect(refused.map((m) => shell.deliver(m, parent, OWN))).toEqual([0, 0, 0, 0]);
    stop();
    expect(shell.deliver(message(THEME, { kind: 'dark' }), parent, OWN)).toBe(0);
    expect(got).toEqual([
      ['session', { kind: 'snapshot' }],
      ['theme', { kind: 'light' }],
    ]);
  });

  it('answers every command with nothing', async () => {
    await expect(new PreviewShell().invoke('overlay_action', { action: 'stop' })).resolves.toBeUndefined();
  });
});

describe('panel page in preview', () => {
  it('draws a listening snapshot but sends no shown-report for it', () => {
    const sent: string[] = [];
    let queued: (() => void)[] = [];
    const frames = (run: () => void) => queued.push(run);
    const make = (preview: boolean) =>
      new PanelPage(new FakeClock(), frames, { send: (action) => (sent.push(`${preview}:${action}`), Promise.resolve()) }, preview);
    const snapshot = { kind: 'snapshot', epoch: 'e', revision: 1, session_id: 's', state: 'capturing' };
    for (const preview of [true, false]) {
      const p = make(preview);
      expect(p.takeSnapshot(snapshot)).toBe(true);
      expect(p.snapshot?.state).toBe('capturing');
    }
    for (let i = 0; i < 2; i++) {
      const due = queued;
      queued = [];
      due.forEach((run) => run());
    }
    expect(sent).toEqual(['false:shown']);
  });
});
