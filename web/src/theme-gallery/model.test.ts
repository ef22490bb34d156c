import { describe, expect, it } from 'vitest';
import type { Theme } from '../theme/themes';
import { matchingThemes } from './model';

const t = (id: string, kind: 'light' | 'dark', name: string, description: string) => ({ id, kind, name, description }) as Theme;
const ALL = [t('paper', 'light', 'Paper', 'Warm paper and ink.'), t('night', 'dark', 'Night', 'Deep blue, calm.'), t('ink', 'dark', 'Ink', 'Black with a PAPER-white accent.')];

describe('theme gallery filter', () => {
  it.each([
    ['all', '', ['paper', 'night', 'ink']],
    ['dark', '', ['night', 'ink']],
    ['light', '', ['paper']],
    ['all', '  PAPER ', ['paper', 'ink']],
    ['dark', 'paper', ['ink']],
    ['light', 'calm', []],
  ] as const)('%s with "%s"', (filter, search, ids) => {
    expect(matchingThemes(ALL, filter, search).map((x) => x.id)).toEqual(ids);
  });
});
