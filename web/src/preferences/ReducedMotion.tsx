// Keeps the document's data-motion attribute on the loaded preferences.
import { useEffect } from 'react';
import type { Preferences } from './client';
import { applyReducedMotion } from './reduced-motion';

export function ReducedMotion({ preferences }: { preferences: Preferences | null }): null {
  useEffect(() => applyReducedMotion(document.documentElement, preferences), [preferences]);
  return null;
}
