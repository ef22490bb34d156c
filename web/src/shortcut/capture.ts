// What the shortcut capture dialog does with each key event and each native fn report: the chord
// it shows, the chord waiting for the release that commits it, and the sentence why a chord was
// refused. Pure; the dialog feeds it events and acts on the effect it answers.
import type { FnCapture } from '../bridge/ipc.generated';
import { chordFromEvent, emptyChord, shortcutConflict, shortcutProblem, storedShortcut, type ChordKeyEvent, type ShortcutChord } from './notation';

export interface CaptureState {
  shown: ShortcutChord;
  // The stored text of the valid chord a release commits.
  pending: string | null;
  message: string | null;
  // The native side reports fn held.
  fnHeld: boolean;
}

export const CAPTURE_START: CaptureState = { shown: emptyChord, pending: null, message: null, fnHeld: false };

export type CaptureEffect = { kind: 'none' } | { kind: 'commit'; chord: string } | { kind: 'cancel' };

// The shortcut a new one must not equal, and what that one does.
export interface OtherShortcut {
  chord: string;
  label: string;
}

export interface CaptureKeyEvent extends ChordKeyEvent {
  repeat: boolean;
}

const NONE: CaptureEffect = { kind: 'none' };

function offer(state: CaptureState, chord: ShortcutChord, other: OtherShortcut): CaptureState {
  const problem = shortcutProblem(chord);
  if (problem !== null) return { ...state, shown: chord, pending: null, message: problem };
  const stored = storedShortcut(chord);
  const clash = shortcutConflict(stored, other.chord, other.label);
  if (clash !== null || stored === null) return { ...state, shown: chord, pending: null, message: clash };
  return { ...state, shown: chord, pending: stored, message: null };
}

function hasModifiers(e: ChordKeyEvent): boolean {
  return e.ctrlKey || e.altKey || e.shiftKey || e.metaKey;
}

export function captureKeyDown(state: CaptureState, event: CaptureKeyEvent, other: OtherShortcut): [CaptureState, CaptureEffect] {
  if (event.code === 'Escape' && !hasModifiers(event)) return [state, { kind: 'cancel' }];
  if (event.repeat) return [state, NONE];
  const chord = chordFromEvent(event);
  return [offer(state, state.fnHeld ? { ...chord, fn: true } : chord, other), NONE];
}

export function captureKeyUp(state: CaptureState, event: ChordKeyEvent): [CaptureState, CaptureEffect] {
  if (state.pending !== null) return [{ ...state, pending: null }, { kind: 'commit', chord: state.pending }];
  const now = chordFromEvent(event);
  const shown = { ...now, fn: now.fn || state.fnHeld, key: state.shown.key };
  return [{ ...state, shown }, NONE];
}

export function captureFn(state: CaptureState, payload: FnCapture, other: OtherShortcut): [CaptureState, CaptureEffect] {
  if (!payload.pressed) {
    const released = { ...state, fnHeld: false };
    if (state.pending !== null) return [{ ...released, pending: null }, { kind: 'commit', chord: state.pending }];
    return [released, NONE];
  }
  const chord: ShortcutChord = { fn: true, ctrl: payload.ctrl, alt: payload.alt, shift: payload.shift, meta: payload.meta, key: null };
  return [offer({ ...state, fnHeld: true }, chord, other), NONE];
}

// Shown parts that do not yet make a valid chord wait for a key.
export function waitingForKey(state: CaptureState): boolean {
  const s = state.shown;
  const any = s.fn || s.ctrl || s.alt || s.shift || s.meta || s.key !== null;
  return any && shortcutProblem(s) !== null;
}
