// The settings window opened on one section over the scripted shell, with the desktop preferences
// and system options answered as the native commands answer them. Every frame counts the panel
// preview's window messages it receives.
import type { FakeHost, NativeCall } from './fake-host';
import type { Harness, OpenOptions } from './harness';
import { openShell } from './shell-fixture';

export const PREFERENCES = {
  recording: 'Fn',
  cancel: 'Ctrl+Shift+F10',
  toggle: false,
  paste_into: 'stop',
  preserve_clipboard: false,
  private_clipboard: false,
  visibility: 'recording',
  placement: 'bottom',
  position: null,
  scale: 1,
  reduced_motion: false,
  completion_hold_ms: 1500,
  auto_dismiss: true,
  panel_colors: null as null | { background: string; wave: string },
};

export const callsOf = (host: FakeHost, command: string): NativeCall[] => host.calls.filter((c) => c.command === command);
export const saved = (host: FakeHost) => callsOf(host, 'preferences_save').map((c) => c.args.preferences as typeof PREFERENCES);

// Counts the page's requests in flight, so the test can let every reply land before moving the
// page clock on (a poll schedules its next round only once the reply is in).
export function countInflight(): void {
  const w = window as unknown as { __inflight: number };
  w.__inflight = 0;
  const track = <T>(work: Promise<T>): Promise<T> => {
    w.__inflight += 1;
    return work.finally(() => {
      w.__inflight -= 1;
    });
  };
  // A body is read in tasks of its own after the answer's headers arrived, and what the page does
  // with it (setting its next timer, say) runs only then: reading it counts as in flight too.
  for (const method of ['text', 'json', 'arrayBuffer', 'blob'] as const) {
    const read = Response.prototype[method] as (this: Response) => Promise<unknown>;
    Object.defineProperty(Response.prototype, method, {
      configurable: true,
      writable: true,
      value(this: Response) {
        return track(read.call(this));
      },
    });
  }
  const original = window.fetch.bind(window);
  window.fetch = (...args: Parameters<typeof fetch>) => track(original(...args));
}

// Every frame counts the preview messages its window receives (the init script runs in frames too).
function countPreviewMessages(): void {
  const w = window as unknown as { __previewMessages: unknown[] };
  w.__previewMessages = [];
  window.addEventListener('message', (e) => {
    if (typeof e.data === 'object' && e.data !== null && e.data.source === 'quillo-panel-preview') w.__previewMessages.push(e.data);
  });
}

interface Script {
  preferences?: typeof PREFERENCES;
  system?: { launch_at_login: boolean; sounds: boolean; duck_audio: boolean };
  // More answers, in place before the page loads the section.
  host?: (host: FakeHost) => void;
}

// The shell with the settings window open on a section; the preferences and system options as the
// native commands answer them, read afresh after a reload so the page starts from them.
export async function openSection(harness: Harness, section: string, script: Script = {}, options: OpenOptions & { clock?: boolean } = {}) {
  const opened = await openShell(harness, '/', { ...options, beforeLoad: options.beforeLoad ?? countPreviewMessages });
  const { host, page } = opened;
  let preferences = script.preferences ?? PREFERENCES;
  const system = { current: script.system ?? { launch_at_login: false, sounds: true, duck_audio: false } };
  const h = host.handlers;
  h.set('preferences_get', () => ({ value: preferences }));
  h.set('preferences_save', (a) => {
    preferences = a.preferences as typeof PREFERENCES;
    return { value: null };
  });
  h.set('system_settings_get', () => ({ value: system.current }));
  h.set('system_settings_save', (a) => {
    system.current = a.settings as typeof system.current;
    return { value: null };
  });
  h.set('list_microphones', () => ({ value: { devices: [], selected_id: null, prefer_built_in: false } }));
  h.set('accessibility_status', () => ({ value: { supported: true, trusted: true, tap_active: true, globe_action: null } }));
  h.set('onboarding_get', () => ({ value: { completed_version: 1, current_version: 1 } }));
  script.host?.(host);
  if (options.clock) await page.clock.install();
  await page.goto(new URL(`/?settings=${section}`, page.url()).toString(), { waitUntil: 'load' });
  const settings = page.getByRole('dialog', { name: 'Settings' });
  await settings.waitFor();
  return { ...opened, settings, system };
}

