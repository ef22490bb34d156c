// What the command palette lists: at most 5 actions, 5 settings and 6 dictations, in that group
// order and in the order given within each. Pure.
import type { LucideIcon } from 'lucide-react';

export type PaletteGroup = 'Actions' | 'Settings' | 'Dictations';

export interface PaletteItem {
  id: string;
  group: PaletteGroup;
  label: string;
  detail?: string;
  icon: LucideIcon;
  keys?: readonly string[];
  dir?: 'ltr' | 'rtl' | 'auto';
  run: () => void;
}

const LIMITS: readonly [PaletteGroup, number][] = [
  ['Actions', 5],
  ['Settings', 5],
  ['Dictations', 6],
];

export interface PaletteSection {
  group: PaletteGroup;
  items: PaletteItem[];
}

export function paletteSections(items: readonly PaletteItem[]): PaletteSection[] {
  return LIMITS.map(([group, limit]) => ({ group, items: items.filter((i) => i.group === group).slice(0, limit) })).filter((s) => s.items.length > 0);
}

export function nothingMatches(query: string): string {
  return `Nothing matches “${query}”.`;
}

// The selection after an arrow key, stopping at both ends.
export function moveSelection(selected: number, count: number, key: 'ArrowDown' | 'ArrowUp'): number {
  if (count === 0) return 0;
  return key === 'ArrowDown' ? Math.min(selected + 1, count - 1) : Math.max(selected - 1, 0);
}
