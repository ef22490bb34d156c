import { describe, expect, it } from 'vitest';
import type { CommandName } from '../bridge/ipc.generated';
import type { NativeLink } from '../core/link';
import { SystemOptions } from './model';

type Call = { command: string; args: unknown };
const GET: CommandName = 'system_settings_get';
const SAVE: CommandName = 'system_settings_save';

// A scripted shell whose reads answer the queue's next document (or refuse), and whose save answers
// as told.
function shell(reads: (object | 'refuse')[], save: 'ok' | string | Error = 'ok') {
  const calls: Call[] = [];
  const link = {
    invoke(command: string, args: unknown) {
      calls.push({ command, args });
      if (command === GET) {
        const next = reads.length > 1 ? reads.shift() : reads[0];
        return next === 'refuse' ? Promise.reject('Settings are unreadable.') : Promise.resolve(next);
      }
      if (save === 'ok') return Promise.resolve(null);
      return Promise.reject(save);
    },
  } as unknown as Pick<NativeLink, 'invoke'>;
  return { link, calls };
}

const OFF = { launch_at_login: false, sounds: true, duck_audio: false };

describe('system options', () => {
  it('sends the freshly read document with only the changed key, then shows what is in force', async () => {
    const { link, calls } = shell([OFF, { ...OFF, sounds: false, duck_audio: true }, { ...OFF, sounds: false, duck_audio: true, launch_at_login: true }]);
    const options = new SystemOptions(link);
    await options.read();
    await options.set('launch_at_login', true);
    const save = calls.find((c) => c.command === SAVE);
    expect(save?.args).toEqual({ settings: { launch_at_login: true, sounds: false, duck_audio: true }, changed: 'launch_at_login' });
    expect(options.store.get()).toEqual({ value: { launch_at_login: true, sounds: false, duck_audio: true }, error: '', saving: false });
  });

  it.each([
    ['Login items are managed by the system.', 'Login items are managed by the system.'],
    [new Error('lost'), 'lost'],
    [{ code: 1 }, 'Application settings could not be saved.'],
  ])('a refused save (%j) shows its sentence and re-reads', async (refusal, sentence) => {
    const { link, calls } = shell([OFF], refusal as string | Error);
    const options = new SystemOptions(link);
    await options.read();
    await options.set('sounds', false);
    expect(options.store.get()).toEqual({ value: OFF, error: sentence, saving: false });
    expect(calls.map((c) => c.command)).toEqual([GET, GET, SAVE, GET]);
  });

  it('falls back to the shown document when the fresh read fails, and says when nothing could be read', async () => {
    const { link, calls } = shell([OFF, 'refuse']);
    const options = new SystemOptions(link);
    await options.read();
    await options.set('sounds', false);
    expect(calls.find((c) => c.command === SAVE)?.args).toEqual({ settings: { ...OFF, sounds: false }, changed: 'sounds' });
    expect(options.store.get().error).toBe('Application settings could not be loaded.');
    expect(options.store.get().value).toEqual(OFF);
  });

  it('sends nothing before the options are known or when nothing changes', async () => {
    const { link, calls } = shell([OFF]);
    const options = new SystemOptions(link);
    await options.set('sounds', false);
    await options.read();
    await options.set('sounds', true);
    expect(calls.map((c) => c.command)).toEqual([GET]);
  });
});
