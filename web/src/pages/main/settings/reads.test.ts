import { expect, it } from 'vitest';
import { FakeShell } from '../../../core/shell-fake';
import { profile, settings } from '../../../modes/fixtures';
import { readWindowFacts } from './reads';

it('reads the default mode, key counts, the chosen microphone and the sounds flag, leaving what fails empty', async () => {
  const shell = new FakeShell();
  shell.handlers.set('list_microphones', () => ({ devices: [{ id: 'a', label: 'Desk mic' }], selected_id: 'a', prefer_built_in: false }));
  const answers: Record<string, unknown> = {
    '/api/v1/modes': settings([profile({ name: 'Letters', text_model: { provider: 'openai', model: 'gpt-5.4-mini' } })]),
    '/api/v1/setup': { cloud: [{ credential: 'environment' }, { credential: 'absent' }] },
  };
  const facts = await readWindowFacts(shell, async (address) => answers[address]);
  expect(facts).toEqual({ mode: { name: 'Letters', textModel: 'gpt-5.4-mini' }, keys: { set: 1, total: 2 }, microphone: 'Desk mic', sounds: null });
  shell.handlers.set('system_settings_get', () => ({ duck_audio: false, launch_at_login: false, sounds: true }));
  const failed = await readWindowFacts(shell, async () => {
    throw new Error('offline');
  });
  expect(failed).toEqual({ mode: null, keys: null, microphone: 'Desk mic', sounds: true });
});
