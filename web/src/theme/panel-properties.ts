// The tray and panel pages draw with the eight colours of the theme record the main page sends
// through the native side; they become custom properties on the page's root.

import { isRecord } from '../bridge/api';

const PROPERTIES: readonly [string, string][] = [
  ['bg', '--bg'],
  ['border', '--border'],
  ['text', '--text'],
  ['text_muted', '--text-muted'],
  ['accent', '--accent'],
  ['accent_text', '--accent-text'],
  ['surface', '--surface'],
  ['danger', '--danger'],
];

// Applies a theme record from the native side; anything that is not one leaves the page as it is.
export function applyPanelTheme(record: unknown, root: HTMLElement = document.documentElement): boolean {
  if (!isRecord(record) || (record.kind !== 'light' && record.kind !== 'dark')) return false;
  const values = PROPERTIES.map(([key]) => record[key]);
  if (!values.every((v) => typeof v === 'string')) return false;
  PROPERTIES.forEach(([, property], i) => root.style.setProperty(property, values[i] as string));
  root.setAttribute('data-theme-kind', record.kind);
  return true;
}
