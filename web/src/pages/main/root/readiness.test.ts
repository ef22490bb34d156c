import { describe, expect, it } from 'vitest';
import { CHOOSE_LOCAL, CLOUD_UNVERIFIED, LOCAL_NOT_READY, NOTHING_CONFIGURED, readiness, SETTINGS_UNAVAILABLE, statusChip, type ReadinessInput, type SpeechProvider } from './readiness';

const openai = (configured: boolean, available: boolean): SpeechProvider => ({ id: 'openai', name: 'OpenAI', configured, available });
const local = (configured: boolean, available: boolean, models: string[] = []): SpeechProvider => ({ id: 'local', name: 'Local', configured, available, models });
const cloudPick = { provider: 'openai', model: 'gpt-transcribe' };
const localPick = { provider: 'local', model: 'whisper-small-q5-1' };

const input = (over: Partial<ReadinessInput>): ReadinessInput => ({
  selection: cloudPick,
  connection: 'online',
  providers: [],
  settingsOk: true,
  settingsRead: true,
  ...over,
});

describe('unavailable reason', () => {
  it.each([
    ['the last setup read failed', input({ settingsOk: false, providers: [openai(true, true)] }), SETTINGS_UNAVAILABLE],
    ['a local model that is not the configured one', input({ selection: localPick, providers: [local(true, true, ['a', 'b'])] }), 'Select the configured local model: a, b.'],
    ['a configured local model not ready', input({ selection: localPick, providers: [local(true, false)] }), LOCAL_NOT_READY],
    ['a configured and available cloud provider', input({ providers: [openai(true, true)] }), null],
    ['a configured cloud provider not available', input({ providers: [openai(true, false)] }), CLOUD_UNVERIFIED],
    ['a local selection with nothing configured', input({ selection: localPick, providers: [local(false, false)] }), CHOOSE_LOCAL],
    ['a cloud selection without a key', input({ providers: [openai(false, true)] }), NOTHING_CONFIGURED],
    ['before the setup was read', input({ settingsOk: false, settingsRead: false, providers: [openai(true, true)] }), null],
  ] as const)('%s', (_name, given, reason) => {
    const r = readiness(given);
    expect(r.reason).toBe(reason);
    // Only an unverified key is a note: every other reason is something wrong.
    expect(r.reasonIsNote).toBe(reason === CLOUD_UNVERIFIED);
  });

  it('points at the speech engine section, which is what the settings window calls it', () => {
    expect(LOCAL_NOT_READY).toContain('Settings → Speech engine');
    expect(CHOOSE_LOCAL).toContain('Settings → Speech engine');
  });
});

describe('status chip', () => {
  const chip = (over: Partial<ReadinessInput>, busy = { recording: false, busy: false }) => {
    const given = input(over);
    const s = statusChip({ ...busy, connection: given.connection, readiness: readiness(given), selection: given.selection });
    return [s.tone, s.title, s.detail, s.action];
  };
  it.each([
    ['recording', {}, { recording: true, busy: true }, ['busy', 'Recording', 'Listening · audio is saved as it is captured', 'Open model settings']],
    ['busy, not recording', {}, { recording: false, busy: true }, ['busy', 'Working', 'Turning your words into text', 'Open model settings']],
    ['ready in the cloud', { providers: [openai(true, true)] }, undefined, ['online', 'Ready', 'gpt-transcribe · OpenAI', 'Open model settings']],
    [
      'ready on this computer',
      { selection: localPick, providers: [local(true, true, ['whisper-small-q5-1'])] },
      undefined,
      ['online', 'Ready', 'Whisper small · on this computer', 'Open model settings'],
    ],
    [
      'configured but not usable',
      { selection: localPick, providers: [local(true, false)] },
      undefined,
      ['warn', 'Model not ready', 'Pellwick Ziduvid will try to transcribe. Your recording is kept if it cannot finish.', 'Open model settings'],
    ],
    ['not configured', { providers: [openai(false, true)] }, undefined, ['warn', 'Model not ready', 'Recording still works, but nothing will be transcribed.', 'Open model settings']],
    [
      'a local provider listing other models',
      { selection: localPick, providers: [local(true, true, ['other'])] },
      undefined,
      ['warn', 'Model not ready', 'Recording still works, but nothing will be transcribed.', 'Open model settings'],
    ],
    ['offline', { connection: 'offline' }, undefined, ['offline', 'Offline', "Pellwick Ziduvid can't reach its speech service. Recording still works and your audio is safe.", 'Reconnect']],
    ['checking', { connection: 'checking' }, undefined, ['checking', 'Connecting…', "Starting Pellwick Ziduvid's speech service.", 'Check again']],
  ] as const)('%s', (_name, over, busy, expected) => expect(chip(over, busy)).toEqual(expected));
});
