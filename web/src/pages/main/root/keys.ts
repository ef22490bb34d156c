// The main shell's own shortcuts: Control (or Command) with K, comma, 1, 2 or 3; never with Alt,
// and none while the setup guide is open. Pure.
import { isPrimaryChord } from '../../../platform/words';
import type { MainTab } from '../frame/TitleBar';

export type ShellKey = { kind: 'palette' } | { kind: 'settings' } | { kind: 'tab'; tab: MainTab };

const TABS: Readonly<Record<string, MainTab>> = { Digit1: 'home', Digit2: 'statistics', Digit3: 'dictionary' };

export function shellKey(event: { code: string; ctrlKey: boolean; metaKey: boolean; altKey: boolean; shiftKey: boolean }, guideOpen: boolean): ShellKey | null {
  if (guideOpen || !isPrimaryChord(event)) return null;
  if (event.code === 'KeyK') return { kind: 'palette' };
  if (event.code === 'Comma') return { kind: 'settings' };
  const tab = TABS[event.code];
  if (tab !== undefined && !event.shiftKey) return { kind: 'tab', tab };
  return null;
}
