// The system settings the native side keeps (launch at login, audio ducking, sounds): one read and
// one save that every screen uses. A save re-reads first and sends the fresh document with only
// the changed key replaced, so a change made elsewhere in the meantime is not undone.
import { isRecord } from './api';
import { desktopLink as nativeLink, type IpcLink as NativeLink } from './ipc';

export type SystemSettings = Record<string, unknown> & { launch_at_login: boolean };

export function readSystemSettings(value: unknown): SystemSettings | null {
  if (!isRecord(value) || typeof value.launch_at_login !== 'boolean') return null;
  return value as SystemSettings;
}

export async function loadSystemSettings(link: Pick<NativeLink, 'invoke'> = nativeLink): Promise<SystemSettings> {
  const settings = readSystemSettings(await link.invoke('system_settings_get', {}));
  if (settings === null) throw new Error('invalid');
  return settings;
}

// The first key whose value differs, or null.
export function changedKey(before: Record<string, unknown>, after: Record<string, unknown>): string | null {
  for (const key of Object.keys(after)) {
    if (JSON.stringify(before[key]) !== JSON.stringify(after[key])) return key;
  }
  return null;
}

// Saves `next` as a change of what the screen last read (`shown`); answers nothing to save as null.
export async function saveSystemSettings(shown: SystemSettings, next: SystemSettings, link: Pick<NativeLink, 'invoke'> = nativeLink): Promise<unknown> {
  const key = changedKey(shown, next);
  if (key === null) return null;
  const fresh = await loadSystemSettings(link);
  return link.invoke('system_settings_save', { settings: { ...fresh, [key]: next[key] }, changed: key });
}
