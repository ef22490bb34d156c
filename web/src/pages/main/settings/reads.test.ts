import { expect, it } from 'vitest';
import { FakeShell } from '../../../core/shell-fake';
import { readWindowFacts } from './reads';

it('reads key counts, the chosen microphone and the sounds flag, leaving what fails empty', async () => {
  const shell = new FakeShell();
  shell.handlers.set('list_microphones', () => ({ devices: [{ id: 'a', label: 'Desk mic' }], selected_id: 'a', prefer_built_in: false }));
  const facts = await readWindowFacts(shell, async () => ({ cloud: [{ credential: 'environment' }, { credential: 'absent' }] }));
  expect(facts).toEqual({ keys: { set: 1, total: 2 }, microphone: 'Desk mic', sounds: null });
  shell.handlers.set('system_settings_get', () => ({ duck_audio: false, launch_at_login: false, sounds: true }));
  const failed = await readWindowFacts(shell, async () => {
    throw new Error('offline');
  });
  expect(failed).toEqual({ keys: null, microphone: 'Desk mic', sounds: true });
});
