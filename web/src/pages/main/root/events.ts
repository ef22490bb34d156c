// The shell's events to the main window. Pure.

// The section `quillo-open-settings` opens: the one its payload names, else the one in the
// address, else "general".
export function settingsSectionFor(payload: unknown, addressSection: string | null): string {
  if (typeof payload === 'string') return payload;
  return addressSection ?? 'general';
}
