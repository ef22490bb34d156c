// What the settings window reads once when it opens: the mode settings (the default mode and its
// text model), the setup view (key counts), the microphone list and the system settings (sounds). A failed read leaves its state empty. Runs on the page's
// thread.
import { apiRequest, isRecord } from '../../../bridge/api';
import { nativeLink, type NativeLink } from '../../../core/link';
import { activeMode, keyCounts } from './model';

export interface WindowFacts {
  mode: { name: string; textModel: string | null } | null;
  keys: { set: number; total: number } | null;
  microphone: string | null;
  sounds: boolean | null;
}

export const NO_FACTS: WindowFacts = { mode: null, keys: null, microphone: null, sounds: null };

export async function readWindowFacts(link: NativeLink = nativeLink, request: (address: string) => Promise<unknown> = apiRequest): Promise<WindowFacts> {
  const [modes, setup, microphones, system] = await Promise.allSettled([
    request('/api/v1/modes'),
    request('/api/v1/setup'),
    link.invoke('list_microphones'),
    link.invoke('system_settings_get'),
  ]);
  const list = microphones.status === 'fulfilled' ? microphones.value : null;
  const chosen = list?.devices.find((d) => d.id === list.selected_id);
  const settings = system.status === 'fulfilled' ? system.value : null;
  return {
    mode: modes.status === 'fulfilled' ? activeMode(modes.value) : null,
    keys: setup.status === 'fulfilled' ? keyCounts(setup.value) : null,
    microphone: chosen?.label ?? null,
    sounds: isRecord(settings) && typeof settings.sounds === 'boolean' ? settings.sounds : null,
  };
}
