import { Mic } from 'lucide-react';
import { describe, expect, it } from 'vitest';
import { moveSelection, nothingMatches, paletteSections, type PaletteGroup, type PaletteItem } from './model';

const item = (group: PaletteGroup, n: number): PaletteItem => ({ id: `${group}-${n}`, group, label: `${group} ${n}`, icon: Mic, run: () => {} });

describe('paletteSections', () => {
  it('lists 5 actions, 5 settings and 6 dictations, grouped in that order', () => {
    const items = [
      ...Array.from({ length: 7 }, (_, n) => item('Dictations', n)),
      ...Array.from({ length: 6 }, (_, n) => item('Settings', n)),
      ...Array.from({ length: 2 }, (_, n) => item('Actions', n)),
    ];
    const sections = paletteSections(items);
    expect(sections.map((s) => [s.group, s.items.length])).toEqual([
      ['Actions', 2],
      ['Settings', 5],
      ['Dictations', 6],
    ]);
    expect(sections[2]?.items.map((i) => i.id)).toEqual(['Dictations-0', 'Dictations-1', 'Dictations-2', 'Dictations-3', 'Dictations-4', 'Dictations-5']);
    expect(paletteSections([])).toEqual([]);
  });

  it('moves the selection without wrapping, and says when nothing matches', () => {
    expect([moveSelection(0, 3, 'ArrowUp'), moveSelection(2, 3, 'ArrowDown'), moveSelection(1, 3, 'ArrowDown')]).toEqual([0, 2, 2]);
    expect(nothingMatches(' zz ')).toBe('Nothing matches “ zz ”.');
  });
});
