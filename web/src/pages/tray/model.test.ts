import { describe, expect, it } from 'vitest';
import {
  TrayMenu,
  elapsed,
  headingText,
  keyCaps,
  limits,
  measurement,
  readPayload,
  statusTitle,
  themePaint,
  type Payload,
  type Row,
} from './model';

const row = (fields: Partial<Row> & { kind: string }): Row => ({
  id: '',
  label: '',
  detail: '',
  tone: 'ready',
  icon: '',
  checked: false,
  enabled: true,
  keys: false,
  since_ms: undefined,
  at_ms: undefined,
  rows: [],
  ...fields,
});

const payload = (value: Record<string, unknown>): Payload => {
  const read = readPayload(value);
  if (read === undefined) throw new Error('payload refused');
  return read;
};

describe('reading the menu payload', () => {
  it.each([
    ['no rows', { theme: null }],
    ['rows that are not an array', { rows: { kind: 'item' } }],
    ['not an object', null],
    ['a list', [{ kind: 'item' }]],
  ])('ignores %s', (_, value) => {
    expect(readPayload(value)).toBeUndefined();
  });

  it('reads direction, motion and bounds, each with its fallback', () => {
    const full = payload({ rows: [], direction: 'rtl', platform: 'macos', reduced_motion: true, max_width: 1440, max_height: 875 });
    expect(full).toMatchObject({ direction: 'rtl', reducedMotion: true, bounds: { width: 1440, height: 875 } });
    const bare = payload({ rows: [], direction: 'RTL', platform: 'linux', reduced_motion: 'yes', max_width: 0, max_height: '800' });
    expect(bare).toMatchObject({ direction: 'ltr', reducedMotion: false, bounds: { width: undefined, height: undefined } });
  });

  it('reads rows as the native side writes them, with defaults for what a row leaves out', () => {
    const read = payload({
      rows: [
        { kind: 'status', id: 'open', label: 'Recording', detail: 'Default microphone', tone: 'recording', since_ms: 1_700_000_000_000, enabled: true },
        { kind: 'submenu', label: 'Microphone', detail: 'In use', icon: 'mic', enabled: true, rows: [{ kind: 'check', id: 'mic:', label: 'USB', checked: true, enabled: false }] },
        { kind: 'heading', label: 'Last dictation', at_ms: null },
        { kind: 'status', tone: 'sleeping', since_ms: 0 },
        'not a row',
        { kind: 'action', id: 'quit', enabled: 'no' },
      ],
    });
    expect(read.rows).toEqual([
      row({ kind: 'status', id: 'open', label: 'Recording', detail: 'Default microphone', tone: 'recording', since_ms: 1_700_000_000_000 }),
      row({ kind: 'submenu', label: 'Microphone', detail: 'In use', icon: 'mic', rows: [row({ kind: 'check', id: 'mic:', label: 'USB', checked: true, enabled: false })] }),
      row({ kind: 'heading', label: 'Last dictation' }),
      row({ kind: 'status' }),
      row({ kind: 'action', id: 'quit' }),
    ]);
  });

  it('paints the theme colours that are strings and picks the colour scheme from the kind', () => {
    expect(themePaint(null)).toBeUndefined();
    expect(themePaint({ kind: 'dark', bg: '#101010', text_muted: '#999999', accent: 4, accent_text: '#fff', extra: '#000' })).toEqual({
      properties: [
        ['--bg', '#101010'],
        ['--text-muted', '#999999'],
        ['--accent-text', '#fff'],
      ],
      scheme: 'dark',
    });
    expect(themePaint({ kind: 'sepia' })).toEqual({ properties: [], scheme: 'light' });
  });
});

describe('panel size', () => {
  it.each([
    [{ width: 200, height: undefined }, false, 220, undefined],
    [{ width: 1000, height: undefined }, false, 360, undefined],
    [{ width: 300, height: undefined }, false, 272, undefined],
    [{ width: undefined, height: undefined }, false, 360, undefined],
    [{ width: 1440, height: 875 }, false, 360, 833],
    [{ width: 1440, height: 875 }, true, 360, 789],
    [{ width: 1440, height: 150 }, true, 360, 120],
  ])('bounds %o (submenu %s) give a largest width of %d and a list height of %s', (bounds, titled, width, height) => {
    expect(limits(bounds, titled)).toEqual({ maxWidth: width, maxListHeight: height });
  });

  it('asks for the panel with its margins, rounded up to whole pixels', () => {
    expect(measurement(288, 400)).toEqual({ width: 316, height: 428 });
    expect(measurement(288.2, 400.01)).toEqual({ width: 317, height: 429 });
  });
});

describe('times', () => {
  it.each([
    [0, '0:00'],
    [-5_000, '0:00'],
    [999, '0:00'],
    [65_000, '1:05'],
    [3_599_999, '59:59'],
    [3_600_000, '1:00:00'],
    [3_725_000, '1:02:05'],
    [36_000_000 + 61_000, '10:01:01'],
  ])('%d ms read %s', (ms, text) => {
    expect(elapsed(ms)).toBe(text);
  });

  it('counts a recording status card only with a start time', () => {
    const now = 1_800_000_000_000;
    expect(statusTitle(row({ kind: 'status', tone: 'recording', label: 'Recording', since_ms: now - 65_000 }), now)).toBe('Recording · 1:05');
    expect(statusTitle(row({ kind: 'status', tone: 'recording', label: 'Recording' }), now)).toBe('Recording');
    expect(statusTitle(row({ kind: 'status', tone: 'working', label: 'Transcribing', since_ms: now - 65_000 }), now)).toBe('Transcribing');
  });

  it('tells a heading time by local days, at any hour of today', () => {
    const now = new Date();
    const [y, m, d] = [now.getFullYear(), now.getMonth(), now.getDate()];
    const clock = (at: Date) => at.toLocaleTimeString('en-GB', { hour: '2-digit', minute: '2-digit' });
    const heading = (at: Date) => headingText(row({ kind: 'heading', label: 'Last dictation', at_ms: at.getTime() }), now.getTime(), 'en-GB');
    const laterToday = new Date(y, m, d, 23, 59);
    const earlyToday = new Date(y, m, d, 0, 1);
    const yesterday = new Date(y, m, d - 1, 12, 30);
    const lastWeek = new Date(y, m, d - 6, 9, 0);
    expect(heading(laterToday)).toBe(`Last dictation · ${clock(laterToday)}`);
    expect(heading(earlyToday)).toBe('Last dictation · 00:01');
    expect(heading(yesterday)).toBe('Last dictation · Yesterday, 12:30');
    expect(heading(lastWeek)).toBe(`Last dictation · ${lastWeek.toLocaleDateString('en-GB', { weekday: 'short', day: 'numeric', month: 'short' })}`);
    expect(headingText(row({ kind: 'heading', label: 'Last dictation', at_ms: 1e20 }), now.getTime())).toBe('Last dictation');
    expect(headingText(row({ kind: 'heading', label: 'Last dictation' }), now.getTime())).toBe('Last dictation');
  });
});

describe('key caps', () => {
  // Every chord shows in this desktop's names, whatever platform the payload names; the dictate
  // row's recording shortcut shows as the keys that record with it.
  it.each([
    ['Ctrl+Shift+F9', 'mode:regular', ['Ctrl', 'Shift', 'F9']],
    ['Ctrl+Shift+F9', 'dictate', ['Ctrl', 'Shift', 'F9']],
    ['cmd + option+ space', 'mode:regular', ['Super', 'Alt', 'space']],
    ['Win+Super+Meta+Command+control+Alt+Opt+Fn+Globe', 'mode:regular', ['Super', 'Super', 'Super', 'Super', 'Ctrl', 'Alt', 'Alt', 'Fn', 'Fn']],
    ['Fn', 'cancel', ['Fn']],
    ['Fn', 'dictate', ['Ctrl', 'Shift', 'F9']],
    ['Ctrl+Alt', 'dictate', ['Ctrl', 'Alt']],
    [' + +A+', 'mode:regular', ['A']],
    ['', 'mode:regular', []],
  ] as const)('%s on the row %s', (detail, id, caps) => {
    expect(keyCaps({ id, detail })).toEqual(caps);
  });
});

describe('levels, highlight and keys', () => {
  const rows = (): Row[] => [
    row({ kind: 'status', id: 'open', label: 'Ready to dictate' }),
    row({ kind: 'action', id: 'dictate', label: 'Start dictation' }),
    row({ kind: 'divider' }),
    row({ kind: 'heading', label: 'Last dictation' }),
    row({ kind: 'note', label: 'Nothing dictated yet' }),
    row({ kind: 'action', id: 'show-last', label: 'Open', enabled: false }),
    row({
      kind: 'submenu',
      label: 'Microphone',
      rows: [row({ kind: 'check', id: 'mic:', label: 'Default', checked: true }), row({ kind: 'note', label: 'A note' }), row({ kind: 'action', id: 'settings:microphone', label: 'Microphone settings…' })],
    }),
    row({ kind: 'item', label: 'No id here' }),
    row({ kind: 'action', id: 'quit', label: 'Quit' }),
  ];
  const open = (direction: 'ltr' | 'rtl' = 'ltr') => {
    const menu = new TrayMenu();
    menu.show(payload({ rows: [], direction }));
    menu.show({ ...payload({ rows: [], direction }), rows: rows() });
    return menu;
  };
  const keys = (menu: TrayMenu, ...names: string[]) => names.map((k) => menu.key(k));

  it('moves over the enabled rows only, wrapping at both ends', () => {
    // The highlighted index after each press of the key.
    const walk = (key: string) => {
      const menu = open();
      return { menu, seen: Array.from({ length: 6 }, () => (menu.key(key), menu.highlight)) };
    };
    expect(walk('ArrowDown').seen).toEqual([0, 1, 6, 7, 8, 0]);
    const { menu: up, seen } = walk('ArrowUp');
    expect(seen).toEqual([8, 7, 6, 1, 0, 8]);
    keys(up, 'Home');
    expect(up.highlight).toBe(0);
    keys(up, 'End');
    expect(up.highlight).toBe(8);
  });

  it('highlights only enabled rows under the pointer and clears over the back bar', () => {
    const menu = open();
    expect(menu.hover(1)).toEqual({ kind: 'highlight' });
    for (const index of [2, 3, 4, 5, 42]) {
      expect(menu.hover(index)).toEqual({ kind: 'none' });
      expect(menu.highlight).toBe(1);
    }
    expect(menu.hover(-1)).toEqual({ kind: 'highlight' });
    expect(menu.highlight).toBe(-1);
  });

  it('activates rows by kind: sends an id, opens a submenu, ignores disabled rows and rows without an id', () => {
    const menu = open();
    expect(menu.activate(1)).toEqual({ kind: 'send', id: 'dictate' });
    expect(menu.activate(0)).toEqual({ kind: 'send', id: 'open' });
    for (const index of [2, 3, 4, 5, 7]) expect(menu.activate(index)).toEqual({ kind: 'none' });
    expect(menu.depth).toBe(1);
    menu.key('End');
    expect(menu.key('Enter')).toEqual({ kind: 'send', id: 'quit' });
    expect(menu.key(' ')).toEqual({ kind: 'send', id: 'quit' });
    expect(menu.activate(6)).toEqual({ kind: 'draw' });
    expect(menu.level).toMatchObject({ title: 'Microphone' });
    expect(menu.level.rows.map((r) => r.id)).toEqual(['mic:', '', 'settings:microphone']);
    expect(menu.key('ArrowDown')).toEqual({ kind: 'highlight' });
    expect(menu.key('ArrowDown')).toEqual({ kind: 'highlight' });
    expect(menu.highlight).toBe(2);
    expect(menu.key(' ')).toEqual({ kind: 'send', id: 'settings:microphone' });
  });

  it.each(['ltr', 'rtl'] as const)('opens a highlighted submenu with the forward arrow and goes back with the backward one (%s)', (direction) => {
    const menu = open(direction);
    const [forward, backward] = direction === 'ltr' ? ['ArrowRight', 'ArrowLeft'] : ['ArrowLeft', 'ArrowRight'];
    menu.key('ArrowDown');
    expect(menu.key(forward)).toEqual({ kind: 'none' });
    expect(menu.depth).toBe(1);
    keys(menu, 'ArrowDown', 'ArrowDown');
    expect(menu.highlight).toBe(6);
    expect(menu.key(forward)).toEqual({ kind: 'draw' });
    expect(menu.depth).toBe(2);
    menu.key('ArrowDown');
    expect(menu.key(backward)).toEqual({ kind: 'draw' });
    expect(menu.depth).toBe(1);
    expect(menu.highlight).toBe(-1);
    expect(menu.key(backward)).toEqual({ kind: 'dismiss' });
  });

  it('goes back one level with Escape, with no row highlighted, and asks to be dismissed at the root', () => {
    const menu = open();
    menu.activate(6);
    menu.key('ArrowDown');
    expect(menu.key('Escape')).toEqual({ kind: 'draw' });
    expect(menu.depth).toBe(1);
    expect(menu.highlight).toBe(-1);
    expect(menu.key('Escape')).toEqual({ kind: 'dismiss' });
    expect(menu.depth).toBe(1);
  });

  it('lets other keys through and handles its own even with nothing to do', () => {
    const menu = open();
    for (const key of ['a', 'Tab', 'F5', 'PageDown']) expect(menu.key(key)).toEqual({ kind: 'pass' });
    expect(menu.key('Enter')).toEqual({ kind: 'none' });
    expect(menu.key('ArrowRight')).toEqual({ kind: 'none' });
    const empty = new TrayMenu();
    empty.show(payload({ rows: [{ kind: 'divider' }] }));
    expect(empty.key('ArrowDown')).toEqual({ kind: 'none' });
    expect(empty.highlight).toBe(-1);
  });

  it('starts each new menu at its root with nothing highlighted', () => {
    const menu = open();
    menu.activate(6);
    menu.key('ArrowDown');
    menu.show({ ...payload({ rows: [], max_width: 200, max_height: 875 }), rows: rows() });
    expect(menu.depth).toBe(1);
    expect(menu.highlight).toBe(-1);
    expect(menu.limits()).toEqual({ maxWidth: 220, maxListHeight: 833 });
    menu.activate(6);
    expect(menu.limits()).toEqual({ maxWidth: 220, maxListHeight: 789 });
  });
});
