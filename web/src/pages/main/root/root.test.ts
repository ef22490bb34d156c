import { describe, expect, it, vi } from 'vitest';
import { shellKey } from './keys';
import { cutLabel, paletteItems, type PaletteContext } from './palette-items';

const context = (over: Partial<PaletteContext> = {}): PaletteContext => ({
  recording: false,
  chord: 'Ctrl+Shift+Space',
  updatesEnabled: false,
  dictations: [],
  startDictation: vi.fn(),
  stopDictation: vi.fn(),
  selectTab: vi.fn(),
  openSettings: vi.fn(),
  rerunGuide: vi.fn(),
  checkUpdates: vi.fn(),
  openSession: vi.fn(),
  ...over,
});

describe('palette items', () => {
  it('lists the actions alone for the empty query, with their keys', () => {
    const items = paletteItems('', context());
    expect(items.map((i) => i.label)).toEqual(['Start dictation', 'Go to Home', 'Go to Statistics', 'Go to Dictionary', 'Open Settings', 'Run the first-run guide again']);
    expect(items[0]?.keys).toEqual(['Ctrl', 'Shift', 'Space']);
    expect(paletteItems('', context({ chord: 'Fn' }))[0]?.keys).toEqual(['Ctrl', 'Shift', 'F9']);
    expect(items[2]?.keys).toEqual(['Ctrl', '2']);
  });

  it('finds "Go to Statistics" by a keyword and runs it', () => {
    const c = context();
    const [first] = paletteItems('stats', c);
    expect(first?.label).toBe('Go to Statistics');
    first?.run();
    expect(c.selectTab).toHaveBeenCalledWith('statistics');
  });

  it('offers Stop while recording and updates when enabled', () => {
    const labels = paletteItems('', context({ recording: true, updatesEnabled: true })).map((i) => i.label);
    expect(labels).toContain('Stop dictation');
    expect(labels).not.toContain('Start dictation');
    expect(labels).toContain('Check for updates');
  });

  it('opens a setting with the palette query as the search', () => {
    const c = context();
    const setting = paletteItems('theme', c).find((i) => i.group === 'Settings');
    expect(setting).toMatchObject({ id: 'setting-appearance-Theme', label: 'Theme', detail: 'Appearance' });
    setting?.run();
    expect(c.openSettings).toHaveBeenCalledWith('appearance', 'theme');
  });

  it('lists matching dictations cut to 90 characters in their own direction', () => {
    const long = 'שלום '.repeat(30).trim();
    const c = context({
      dictations: [
        { id: 'r1', text: long, createdAtMs: Date.UTC(2026, 0, 5, 9, 30), language: 'he' },
        { id: 'r2', text: 'Buy milk', createdAtMs: 0, language: 'en' },
      ],
    });
    const items = paletteItems('שלום', c).filter((i) => i.group === 'Dictations');
    expect(items.map((i) => [i.id, i.dir])).toEqual([['said-r1', 'rtl']]);
    expect(items[0]?.label).toBe(cutLabel(long));
    expect(items[0]?.label.length).toBe(91);
    items[0]?.run();
    expect(c.openSession).toHaveBeenCalledWith('r1');
  });
});

describe('shell keys', () => {
  const key = (code: string, mods: Partial<{ ctrlKey: boolean; metaKey: boolean; altKey: boolean; shiftKey: boolean }> = {}) => ({
    code,
    ctrlKey: true,
    metaKey: false,
    altKey: false,
    shiftKey: false,
    ...mods,
  });
  it.each([
    ['Ctrl+K', key('KeyK'), false, { kind: 'palette' }],
    ['Cmd+K', key('KeyK', { ctrlKey: false, metaKey: true }), false, { kind: 'palette' }],
    ['Ctrl+,', key('Comma'), false, { kind: 'settings' }],
    ['Ctrl+1', key('Digit1'), false, { kind: 'tab', tab: 'home' }],
    ['Ctrl+3', key('Digit3'), false, { kind: 'tab', tab: 'dictionary' }],
    ['Ctrl+Shift+2', key('Digit2', { shiftKey: true }), false, null],
    ['Ctrl+Alt+K', key('KeyK', { altKey: true }), false, null],
    ['K alone', key('KeyK', { ctrlKey: false }), false, null],
    ['Ctrl+K with the guide open', key('KeyK'), true, null],
  ] as const)('%s', (_name, event, guide, expected) => expect(shellKey(event, guide)).toEqual(expected));
});
