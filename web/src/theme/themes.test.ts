import { describe, expect, it } from 'vitest';
import { FakeShell } from '../core/shell-fake';
import { PortableClient } from '../portable/client';
import { themeChoice, themeSync, type KeyValueStorage } from './choice';
import { panelTheme, themeById, themes, themeStyle, type Theme } from './themes';

function memoryStorage(initial: Record<string, string> = {}): KeyValueStorage & { data: Record<string, string> } {
  const data = { ...initial };
  return { data, getItem: (k) => data[k] ?? null, setItem: (k, v) => void (data[k] = v) };
}

describe('theme table', () => {
  it('lists fifteen themes with Paper first and unique ids', () => {
    expect(themes).toHaveLength(15);
    expect(themes[0]?.id).toBe('paper');
    expect(new Set(themes.map((t) => t.id)).size).toBe(15);
  });

  it.each([
    ['paper', '--accent-soft', '#B4541E26'],
    ['black', '--accent-soft', '#ffffff2b'],
    ['dracula', '--accent-soft', '#ec489933'],
    ['dark', '--text', '#e7eaf0'],
    ['light', '--danger', '#d1242f'],
    ['black', '--border', '#ffffff1a'],
    ['nord', '--backdrop', '#2e3440'],
    ['cyber-wave', '--backdrop', 'linear-gradient(160deg, #0b1020 0%, #121a3d 55%, #0a2a3a 100%)'],
  ] as const)('%s writes %s as %s', (id, property, value) => {
    expect(themeStyle(themeById(id))[property]).toBe(value);
  });

  it('falls back to Paper for unknown ids', () => {
    expect(themeById('no-such-theme').id).toBe('paper');
    expect(themeById(null).id).toBe('paper');
  });

  it('builds the panel record from the palette', () => {
    expect(panelTheme(themeById('dracula'))).toEqual({
      kind: 'dark',
      bg: '#333540',
      border: '#ffffff2e',
      text: '#f8f8f2',
      text_muted: '#a9abbb',
      accent: '#ec4899',
      accent_text: '#ffffff',
      surface: '#ffffff12',
      danger: '#ff5555',
      window: '#282a36',
    });
  });
});

describe('themeChoice', () => {
  it('shows Paper for an unknown stored id and leaves the stored id until the user chooses', () => {
    const storage = memoryStorage({ 'quillo-theme': 'retired-theme' });
    const applied: string[] = [];
    const choice = themeChoice(() => {}, storage, (t) => applied.push(t.id));
    expect(choice.theme().id).toBe('paper');
    expect(storage.data['quillo-theme']).toBe('retired-theme');
    choice.select('nord');
    expect(storage.data['quillo-theme']).toBe('nord');
    expect(applied).toEqual(['paper', 'nord']);
  });

  it('ignores storage that throws', () => {
    const broken: KeyValueStorage = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('denied');
      },
    };
    const choice = themeChoice(() => {}, broken, () => {});
    choice.select('dark');
    expect(choice.theme().id).toBe('dark');
  });
});

// A scripted shell: portable_status answers `status`, every call is recorded, and `sync` sends a
// quillo-sync event.
function host(status: unknown) {
  const shell = new FakeShell();
  const h = Object.assign(shell, { status, sync: (payload: unknown) => void shell.emit('quillo-sync', payload) });
  shell.handlers.set('portable_status', () => {
    if (h.status instanceof Error) throw h.status;
    return h.status;
  });
  shell.handlers.set('portable_theme', () => {
    throw 'Unknown theme.';
  });
  return h;
}

// Lets the pending promise callbacks run; no time passes.
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('themeSync', () => {
  function start(local: string, status: unknown) {
    const storage = memoryStorage({ 'quillo-theme': local });
    let sync: ReturnType<typeof themeSync> | null = null;
    const choice = themeChoice(() => sync?.changed(), storage, () => {});
    const h = host(status);
    sync = themeSync(choice, new PortableClient(h));
    return { choice, h, sync };
  }
  const recorded = (h: ReturnType<typeof host>) => h.called('portable_theme').map((c) => c.args);

  it('switches to a synchronised theme of the other kind', async () => {
    const { choice, h, sync } = start('light', { theme: { id: 'nord', kind: 'dark' } });
    await sync.ready;
    expect(choice.theme().id).toBe('nord');
    expect(recorded(h)).toEqual([]);
  });

  it('keeps a local theme of the same kind and records it', async () => {
    const { choice, h, sync } = start('nord', { theme: { id: 'dark', kind: 'dark' } });
    await sync.ready;
    expect(choice.theme().id).toBe('nord');
    expect(recorded(h)).toEqual([{ id: 'nord', kind: 'dark' }]);
  });

  it('records later changes only after the first reading, and re-checks on "applied"', async () => {
    const { choice, h, sync } = start('paper', new Error('offline'));
    await sync.ready;
    expect(recorded(h)).toEqual([]);
    choice.select('solarized-light');
    expect(recorded(h)).toEqual([{ id: 'solarized-light', kind: 'light' }]);
    h.status = { theme: { id: 'gruvbox-dark', kind: 'dark' } };
    h.sync({ kind: 'status' });
    await settle();
    expect(choice.theme().id).toBe('solarized-light');
    h.sync({ kind: 'applied' });
    await settle();
    expect((choice.theme() as Theme).id).toBe('gruvbox-dark');
  });
});
