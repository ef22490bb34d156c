// The appearance gallery's filter: by kind, and by the trimmed, lower-cased search inside a
// theme's name or description.
import type { Theme } from '../theme/themes';

export type ThemeFilter = 'all' | 'dark' | 'light';

export function matchingThemes(all: readonly Theme[], filter: ThemeFilter, search: string): Theme[] {
  const needle = search.trim().toLowerCase();
  return all.filter((t) => (filter === 'all' || t.kind === filter) && (needle === '' || t.name.toLowerCase().includes(needle) || t.description.toLowerCase().includes(needle)));
}
