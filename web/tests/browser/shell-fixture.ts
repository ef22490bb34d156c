// The main window's shell opened in a harness with its session owner running: the native calls
// the owner makes at start scripted as an idle recorder with nothing saved.
import type { Page } from 'playwright-core';
import type { FakeHost } from './fake-host';
import type { Harness, OpenOptions } from './harness';

const IDLE = { active: false, id: null, elapsed: 0, saved_bytes: 0, error: null, rms: 0, peak: 0, level_sequence: 0, drain_confirmed: false, listening: false };

export function scriptShell(host: FakeHost): void {
  const h = host.handlers;
  h.set('saved_attempts', () => ({ value: [] }));
  h.set('capture_list', () => ({ value: [] }));
  h.set('capture_status', () => ({ value: IDLE }));
  h.set('session_event', () => ({ value: null }));
  h.set('session_waiting', () => ({ value: null }));
}

// The shell with its session owner open.
export async function openShell(harness: Harness, path = '/', options: OpenOptions = {}): Promise<{ page: Page; host: FakeHost; problems: string[] }> {
  const opened = await harness.open(path, options);
  await opened.host.nextCall('saved_attempts');
  scriptShell(opened.host);
  // The host's own retry (after 1 s) may open the owner before the button is pressed.
  const sections = opened.page.getByRole('navigation', { name: 'Sections', exact: true });
  const retry = opened.page.getByRole('button', { name: 'Retry now' });
  await retry.or(sections).first().waitFor();
  if (await retry.isVisible()) await retry.click({ timeout: 5_000 }).catch(() => {});
  await sections.waitFor();
  return opened;
}
