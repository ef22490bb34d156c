import { describe, expect, it } from 'vitest';
import { CAPTURE_START, captureFn, captureKeyDown, captureKeyUp, waitingForKey, type CaptureEffect, type CaptureState } from './capture';
import { NEEDS_MODIFIERS } from './notation';

describe('capture sequences', () => {
  const other = { chord: 'Ctrl+Shift+F10', label: 'cancel and keep audio' };
  const key = (code: string, mods: string, repeat = false) => ({
    code,
    ctrlKey: mods.includes('c'),
    altKey: mods.includes('a'),
    shiftKey: mods.includes('s'),
    metaKey: mods.includes('m'),
    repeat,
  });
  type Step = ['down' | 'up', string, string] | ['fn', boolean, string];
  function run(steps: Step[], against = other): { state: CaptureState; effects: CaptureEffect[] } {
    let state = CAPTURE_START;
    const effects: CaptureEffect[] = [];
    for (const s of steps) {
      let effect: CaptureEffect;
      if (s[0] === 'down') [state, effect] = captureKeyDown(state, key(s[1], s[2]), against);
      else if (s[0] === 'up') [state, effect] = captureKeyUp(state, key(s[1], s[2]));
      else if (s[0] === 'fn') [state, effect] = captureFn(state, { pressed: s[1], ctrl: s[2].includes('c'), alt: false, shift: s[2].includes('s'), meta: false }, against);
      else throw new Error('unknown step');
      if (effect.kind !== 'none') effects.push(effect);
    }
    return { state, effects };
  }

  it('Super alone commits nothing and says why', () => {
    const { state, effects } = run([
      ['down', 'MetaLeft', 'm'],
      ['up', 'MetaLeft', ''],
    ]);
    expect(effects).toEqual([]);
    expect(state.message).toBe(NEEDS_MODIFIERS);
  });

  it.each<[string, Step[], string]>([
    ['Ctrl+Shift then K commits on release', [['down', 'ControlLeft', 'c'], ['down', 'ShiftLeft', 'cs'], ['down', 'KeyK', 'cs'], ['up', 'KeyK', 'cs']], 'Ctrl+Shift+K'],
    ['Ctrl+Shift alone commits the two modifiers', [['down', 'ControlLeft', 'c'], ['down', 'ShiftLeft', 'cs'], ['up', 'ShiftLeft', 'c']], 'Ctrl+Shift'],
    ['a native fn press and release commits Fn', [['fn', true, ''], ['fn', false, '']], 'Fn'],
    ['keys read while fn is held carry fn', [['fn', true, ''], ['down', 'KeyD', ''], ['up', 'KeyD', '']], 'Fn+D'],
  ])('%s', (_name, steps, chord) => {
    expect(run(steps).effects).toEqual([{ kind: 'commit', chord }]);
  });

  it('refuses the other shortcut with its label and commits nothing', () => {
    const recording = { chord: 'Fn', label: 'record and stop dictation' };
    const clash = 'Fn is already used to record and stop dictation. Choose a different key, or change that shortcut first.';
    const fn = run([['fn', true, ''], ['fn', false, '']], recording);
    expect(fn.effects).toEqual([]);
    expect(fn.state.message).toBe(clash);
    const chord = run([['down', 'ControlLeft', 'c'], ['down', 'ShiftLeft', 'cs'], ['down', 'F10', 'cs'], ['up', 'F10', 'cs']]);
    expect(chord.effects).toEqual([]);
    expect(chord.state.message).toBe('Ctrl+Shift+F10 is already used to cancel and keep audio. Choose a different key, or change that shortcut first.');
  });

  it('Escape alone cancels; auto-repeats change nothing; a release without a chord keeps the shown key', () => {
    expect(run([['down', 'Escape', '']]).effects).toEqual([{ kind: 'cancel' }]);
    let state = CAPTURE_START;
    [state] = captureKeyDown(state, key('F24', 'c'), other);
    expect(state.pending).toBeNull();
    expect(state.message).toBe('Use a letter, digit, F1–F20, Space, Escape or Backspace.');
    const before = state;
    [state] = captureKeyDown(state, key('KeyJ', 'cs', true), other);
    expect(state).toBe(before);
    [state] = captureKeyUp(state, key('ControlLeft', ''));
    expect(state.shown).toMatchObject({ ctrl: false, key: 'F24' });
  });

  it('waits for a key while the shown parts are not a chord', () => {
    const [ctrl] = captureKeyDown(CAPTURE_START, key('ControlLeft', 'c'), other);
    const [both] = captureKeyDown(ctrl, key('ShiftLeft', 'cs'), other);
    expect([waitingForKey(CAPTURE_START), waitingForKey(ctrl), waitingForKey(both)]).toEqual([false, true, false]);
  });
});

