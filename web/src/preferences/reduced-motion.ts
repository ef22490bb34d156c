// The page's animations follow the desktop preferences' reduced_motion once they are loaded: the
// root gets data-motion "reduced" or "full", which the style sheet reads; before that the
// attribute is left as it is.
import type { Preferences } from './client';

export function applyReducedMotion(root: { setAttribute(name: string, value: string): void }, preferences: Preferences | null): void {
  if (preferences === null) return;
  root.setAttribute('data-motion', preferences.reduced_motion ? 'reduced' : 'full');
}
