import { describe, expect, it } from 'vitest';
import { FakeShell } from '../core/shell-fake';
import type { SessionSnapshot } from '../session/message';
import { view as setupView } from '../setup/fixtures';
import { GUEST } from '../account/fixtures';
import type { AccountSnapshot } from '../account/records';
import { guideAccountCard, SIGNED_OUT_TEXT, SIGNING_IN_TEXT } from './account-card';
import { compareWords, practiceWords } from './compare';
import { engineLabel, engineReady, startingSide } from './engine';
import { back, continueBlock, ENGINE_HINT, GUIDE_START, jump, moveTo, PRACTICE_FAILED_HINT, PRACTICE_PENDING_HINT, stepMark } from './navigation';
import { OnboardingState, guideOpen } from './onboarding';
import { DID_NOT_FINISH, FirstDictation, firstDictationLines, PracticeTracker } from './practice';
import { PRACTICE_SENTENCES, practiceSentence } from './sentences';

describe('practice comparison', () => {
  const matchedAll = (expected: string, spoken: string) => {
    const c = compareWords(expected, spoken);
    return [c.matched, c.expected];
  };

  it.each(PRACTICE_SENTENCES.he!.map((s) => [s]))('the Hebrew sentence %s read with other punctuation matches every word', (sentence) => {
    const spoken = sentence.replace(/\./g, '!').replace(/ /g, ', ');
    const n = practiceWords(sentence).length;
    expect(matchedAll(sentence, `— ${spoken} ?`)).toEqual([n, n]);
  });

  it.each([
    ['NFC: a decomposed é equals the composed one', 'Café au lait.', 'cafe\u0301 AU LAIT'],
    ['typographic apostrophes are plain ones', 'Send the notes before four o’clock.', "send the notes before four o'clock"],
    ['a modifier-letter apostrophe too', 'It’s here', 'itʼs here'],
    ['capitals and dashes', 'Pellwick Ziduvid keeps my audio even when the model fails.', 'pellwick-ziduvid keeps my AUDIO, even when the model fails'],
  ])('%s', (_name, expected, spoken) => {
    const n = practiceWords(expected).length;
    expect(matchedAll(expected, spoken)).toEqual([n, n]);
  });

  it('keeps Hebrew points and marks inside words', () => {
    expect(practiceWords('שָׁלוֹם, עוֹלָם')).toEqual(['שָׁלוֹם', 'עוֹלָם']);
  });

  it('marks missing and extra words, missing first when both keep the common part', () => {
    expect(compareWords('send the notes today', 'send a notes today please').words).toEqual([
      { word: 'send', status: 'match' },
      { word: 'the', status: 'missing' },
      { word: 'a', status: 'extra' },
      { word: 'notes', status: 'match' },
      { word: 'today', status: 'match' },
      { word: 'please', status: 'extra' },
    ]);
    expect(compareWords('a b c', '')).toEqual({ words: ['a', 'b', 'c'].map((word) => ({ word, status: 'missing' })), matched: 0, expected: 3 });
  });

  it('cycles the sentences of a language', () => {
    expect(practiceSentence('mixed', 2)).toBe(PRACTICE_SENTENCES.mixed![0]);
    expect(practiceSentence('xx', 0)).toBe(PRACTICE_SENTENCES.en![0]);
  });
});

describe('guide navigation', () => {
  it('jumps back to any step and forward only as far as reached', () => {
    let p = moveTo(moveTo(moveTo(GUIDE_START, 1), 2), 3);
    p = jump(p, 0);
    expect(p).toEqual({ step: 0, furthest: 3 });
    expect(jump(p, 4)).toBe(p);
    p = jump(p, 3);
    expect(p).toEqual({ step: 3, furthest: 3 });
    expect(back(p)).toEqual({ step: 2, furthest: 3 });
    expect(moveTo(p, 99)).toEqual({ step: 6, furthest: 6 });
    expect(back(GUIDE_START)).toEqual(GUIDE_START);
    expect([0, 1, 2, 3, 4].map((i) => stepMark({ step: 2, furthest: 3 }, i))).toEqual(['done', 'done', 'current', 'todo', 'todo']);
  });

  it.each([
    ['engine', false, 'pending', ENGINE_HINT],
    ['engine', true, 'pending', null],
    ['practice', true, 'pending', PRACTICE_PENDING_HINT],
    ['practice', true, 'failed', PRACTICE_FAILED_HINT],
    ['practice', false, 'passed', null],
    ['voice', false, 'pending', null],
  ] as const)('Continue on %s (engine ready %s, practice %s)', (step, ready, outcome, hint) => {
    expect(continueBlock(step, ready, outcome)).toBe(hint);
  });
});

describe('engine readiness', () => {
  const local = setupView();
  const onModel = (worker: typeof local.runtime.worker) => ({ ...local, runtime: { ...local.runtime, worker } });
  const cloud = (credential: 'absent' | 'unreadable' | 'environment' | 'protected_store', firstRun = false) => ({
    ...local,
    first_run: firstRun,
    settings: { ...local.settings, transcription: { ...local.settings.transcription, selection: { provider: 'openai', model: 'gpt-transcribe' } } },
    cloud: [{ provider: 'openai', models: ['gpt-transcribe'], credential, check: null, verified: false, selected: true }],
  });
  it.each([
    ['no view', null, false],
    ['the selected model loaded', onModel({ state: 'ready', model: 'whisper-base-q5-1', device: 'cpu', backend: 'cpu', restarts: 0 }), true],
    ['another model loaded', onModel({ state: 'ready', model: 'ivrit-turbo', device: 'cpu', backend: 'cpu', restarts: 0 }), false],
    ['loading', onModel({ state: 'starting', model: 'whisper-base-q5-1' }), false],
    ['a stored key', cloud('protected_store'), true],
    ['a key from the environment', cloud('environment'), true],
    ['an unreadable key', cloud('unreadable'), false],
    ['no key', cloud('absent'), false],
    ['a stored key on the first run', cloud('protected_store', true), false],
  ] as const)('%s: %s', (_name, v, ready) => {
    expect(engineReady(v)).toBe(ready);
  });

  it.each([
    ['a saved local selection', local, false, 'local'],
    ['a saved cloud selection', cloud('protected_store'), false, 'cloud'],
    ['a first run', cloud('protected_store', true), false, null],
    ['a guide that began on a first run, once the language was saved', local, true, null],
  ] as const)('the engine step opens with the side of %s', (_name, v, seen, side) => {
    expect(startingSide(v, seen)).toBe(side);
  });

  it('names the engine in this platform’s words', () => {
    expect(engineLabel({ provider: 'local', model: 'ivrit-turbo' })).toBe('ivrit-turbo · on this computer');
    expect(engineLabel({ provider: 'openai', model: 'gpt-transcribe' })).toBe('gpt-transcribe · cloud');
  });
});

describe('practice outcome', () => {
  const snap = (session_id: string | null, state: SessionSnapshot['state']): SessionSnapshot => ({
    version: 1,
    kind: 'snapshot',
    epoch: 'e',
    revision: 1,
    session_id,
    job_id: null,
    state,
    audio_saved: false,
    error_code: null,
  });

  it('follows the session that starts recording, reports each state once and ignores a blank transcript', () => {
    const t = new PracticeTracker();
    expect(t.onSnapshot(snap('old', 'success'), 'earlier text', null)).toBeNull();
    expect(t.onSnapshot(snap('s1', 'capturing'), null, null)).toBeNull();
    expect(t.onSnapshot(snap('s1', 'success'), '   ', null)).toBeNull();
    expect(t.onSnapshot(snap('s1', 'success'), 'hello there', null)).toBe('passed');
    expect(t.onSnapshot(snap('s1', 'success'), 'hello there', null)).toBeNull();
    expect(t.get()).toEqual({ session: 's1', result: 'hello there', failure: null });
    expect(t.onSnapshot(snap('s2', 'requesting'), null, null)).toBeNull();
    expect(t.get()).toEqual({ session: 's2', result: null, failure: null });
    expect(t.onSnapshot(snap('s2', 'error'), null, null)).toBe('failed');
    expect(t.get().failure).toBe(DID_NOT_FINISH);
  });

  it('records the first dictation once, timed from leaving capture', () => {
    const f = new FirstDictation();
    f.onSnapshot('capturing', 1000);
    f.onSnapshot('saving', 2000);
    f.onSnapshot('transcribing', 2500);
    f.onPassed('first', 3250);
    f.onPassed('second', 9000);
    expect(f.get()).toEqual({ text: 'first', ms: 1250 });
    expect(firstDictationLines(f.get()!)).toEqual({ quote: '“first”', line: 'Your first dictation came back 1.3 s after you let go. It is kept on Home with its audio.' });
    expect(firstDictationLines({ text: 'x'.repeat(200), ms: null }).quote).toBe(`“${'x'.repeat(157)}…”`);
  });
});

describe('onboarding state', () => {
  function shell(failSave = false) {
    const fake = new FakeShell();
    let completed = 0;
    fake.handlers.set('onboarding_get', () => ({ completed_version: completed, current_version: 3 }));
    fake.handlers.set('onboarding_save', (args) => {
      if (failSave) throw new Error('Not recorded.');
      completed = Number(args.completed);
      return { completed_version: completed, current_version: 3 };
    });
    return fake;
  }

  it('opens below the current version, closes at once on finish, and reopens on replay', async () => {
    const fake = shell();
    const state = new OnboardingState(fake);
    await state.read();
    expect(guideOpen(state.get())).toBe(true);
    const finishing = state.finish();
    expect(guideOpen(state.get())).toBe(false);
    await finishing;
    await state.replay();
    expect(fake.called('onboarding_save').map((c) => c.args)).toEqual([{ completed: 3 }, { completed: 0 }]);
    expect(guideOpen(state.get())).toBe(true);
  });

  it('stays closed when the read fails, and after a failed finish', async () => {
    const failing = new OnboardingState(new FakeShell());
    await failing.read();
    expect(guideOpen(failing.get())).toBe(false);
    const state = new OnboardingState(shell(true));
    await state.read();
    await state.finish();
    expect(guideOpen(state.get())).toBe(false);
  });
});

describe('ready step account card', () => {
  const snapshot = (change: Partial<AccountSnapshot>): AccountSnapshot => ({ ...GUEST, ...change });
  const signedIn = (name: string | null, email: string | null) => snapshot({ state: 'signed_in', display: { name, email } });
  const signedInText = (who: string) => `Signed in as ${who}. Nothing was uploaded; everything stays on this computer. Manage it in Settings → Account & sync.`;

  it.each([
    ['no snapshot', null, false, null],
    ['service not configured', snapshot({ availability: 'not_configured' }), false, null],
    ['service unavailable', snapshot({ availability: 'unavailable' }), false, null],
    ['guest', snapshot({}), false, { text: SIGNED_OUT_TEXT, action: { label: 'Sign in with Google', kind: 'sign_in', disabled: false }, skip: true }],
    ['guest while busy', snapshot({}), true, { text: SIGNED_OUT_TEXT, action: { label: 'Sign in with Google', kind: 'sign_in', disabled: true }, skip: true }],
    ['reauthentication needed', snapshot({ state: 'reauth_required' }), false, { text: SIGNED_OUT_TEXT, action: { label: 'Sign in with Google', kind: 'sign_in', disabled: false }, skip: true }],
    ['signing in', snapshot({ state: 'signing_in', attemptId: 'a1' }), false, { text: SIGNING_IN_TEXT, action: { label: 'Cancel sign-in', kind: 'cancel', disabled: false }, skip: true }],
    ['signing in while busy', snapshot({ state: 'signing_in', attemptId: 'a1' }), true, { text: SIGNING_IN_TEXT, action: { label: 'Cancel sign-in', kind: 'cancel', disabled: true }, skip: true }],
    ['signed in by name', signedIn('Dana Levi', 'dana@example.com'), false, { text: signedInText('Dana Levi'), action: null, skip: false }],
    ['signed in by address', signedIn(null, 'dana@example.com'), false, { text: signedInText('dana@example.com'), action: null, skip: false }],
    ['signed in without either', signedIn(null, null), false, { text: signedInText('your Google account'), action: null, skip: false }],
  ] as const)('%s', (_, snap, busy, expected) => {
    const card = guideAccountCard({ snapshot: snap, notice: null, busy });
    if (expected === null) expect(card).toBeNull();
    else expect(card).toEqual({ ...expected, notice: null });
  });

  it('carries the client notice with its tone', () => {
    const notice = { tone: 'alert', text: 'Google could not be reached. Check your connection and try again.' } as const;
    expect(guideAccountCard({ snapshot: snapshot({}), notice, busy: false })?.notice).toEqual(notice);
  });
});
