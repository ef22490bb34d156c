// The one shortcut notation: the chord built from a key event, the rules that make a chord a
// shortcut, the stored text the native side registers, the two display forms, the chord that
// really records, and the conflict test between stored shortcuts. Pure functions.
import { platformWords } from '../platform/words';

export interface ShortcutChord {
  fn: boolean;
  ctrl: boolean;
  alt: boolean;
  shift: boolean;
  meta: boolean;
  key: string | null;
}

export const emptyChord: ShortcutChord = { fn: false, ctrl: false, alt: false, shift: false, meta: false, key: null };

export const DEFAULT_RECORDING_SHORTCUT = 'Fn';
export const DEFAULT_CANCEL_SHORTCUT = 'Ctrl+Shift+F10';
// The hotkey the native side registers for a recording shortcut that only its key hook could see.
export const FALLBACK_RECORDING_SHORTCUT = 'Ctrl+Shift+F9';

const KEYS = platformWords.shortcutKeys;

// A PC keyboard sends no fn, so the sentences name only the modifiers it has.
export const NEEDS_MODIFIERS = `Use at least two modifiers, or one with a key. A bare ${KEYS.meta} or ${KEYS.alt} cannot be a shortcut.`;
export const NEEDS_ONE_MODIFIER = `Add at least one of ${KEYS.ctrl}, ${KEYS.alt}, ${KEYS.shift} or ${KEYS.meta}.`;
export const NO_FN_KEY = `A PC keyboard sends no fn to this desktop: press ${KEYS.ctrl}, ${KEYS.alt}, ${KEYS.shift} or ${KEYS.meta} with a key, or two of them alone.`;
export const UNSUPPORTED_KEY = 'Use a letter, digit, F1–F20, Space, Escape or Backspace.';

const MODIFIER_CODES = new Set([
  'ControlLeft',
  'ControlRight',
  'AltLeft',
  'AltRight',
  'ShiftLeft',
  'ShiftRight',
  'MetaLeft',
  'MetaRight',
]);

export function keyToken(code: string): string | null {
  let m = /^Key([A-Z])$/.exec(code);
  if (m) return m[1] ?? null;
  m = /^(?:Digit|Numpad)([0-9])$/.exec(code);
  if (m) return m[1] ?? null;
  if (/^F([1-9]|1[0-9]|2[0-4])$/.test(code)) return code;
  if (code === 'Space' || code === 'Escape' || code === 'Backspace') return code;
  return null;
}

export interface ChordKeyEvent {
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
  getModifierState?(key: string): boolean;
}

export function chordFromEvent(event: ChordKeyEvent): ShortcutChord {
  return {
    fn: event.code === 'Fn' || event.getModifierState?.('Fn') === true,
    ctrl: event.ctrlKey,
    alt: event.altKey,
    shift: event.shiftKey,
    meta: event.metaKey,
    key: MODIFIER_CODES.has(event.code) ? null : keyToken(event.code),
  };
}

function flagCount(chord: ShortcutChord): number {
  return [chord.fn, chord.ctrl, chord.alt, chord.shift, chord.meta].filter(Boolean).length;
}

// Tokens a chord may carry as its key: every key token but F21 to F24.
function isShortcutKey(key: string): boolean {
  return /^([A-Z0-9]|F([1-9]|1[0-9]|20)|Space|Escape|Backspace)$/.test(key);
}

export function shortcutProblem(chord: ShortcutChord): string | null {
  const flags = flagCount(chord);
  if (chord.key === null && !chord.fn && flags < 2) return NEEDS_MODIFIERS;
  if (chord.key !== null && flags === 0) return NEEDS_ONE_MODIFIER;
  if (chord.key !== null && !isShortcutKey(chord.key)) return UNSUPPORTED_KEY;
  return null;
}

export function storedShortcut(chord: ShortcutChord): string | null {
  if (shortcutProblem(chord) !== null) return null;
  const parts: string[] = [];
  if (chord.fn) parts.push('Fn');
  if (chord.meta) parts.push('Win');
  if (chord.ctrl) parts.push('Ctrl');
  if (chord.alt) parts.push('Alt');
  if (chord.shift) parts.push('Shift');
  if (chord.key !== null) parts.push(chord.key);
  return parts.length === 0 ? null : parts.join('+');
}

export function chordTokens(chord: ShortcutChord): string[] {
  const tokens: string[] = [];
  if (chord.fn) tokens.push(KEYS.fn);
  if (chord.ctrl) tokens.push(KEYS.ctrl);
  if (chord.alt) tokens.push(KEYS.alt);
  if (chord.shift) tokens.push(KEYS.shift);
  if (chord.meta) tokens.push(KEYS.meta);
  if (chord.key !== null) tokens.push(chord.key);
  return tokens;
}

// Mac symbols too, so that a text written with them still shows in this desktop's names.
const DISPLAY: Record<string, string> = {
  '⌘': KEYS.meta,
  '⌃': KEYS.ctrl,
  '⌥': KEYS.alt,
  '⇧': KEYS.shift,
  WIN: KEYS.meta,
  SUPER: KEYS.meta,
  META: KEYS.meta,
  CMD: KEYS.meta,
  COMMAND: KEYS.meta,
  CTRL: KEYS.ctrl,
  CONTROL: KEYS.ctrl,
  ALT: KEYS.alt,
  OPTION: KEYS.alt,
  OPT: KEYS.alt,
  SHIFT: KEYS.shift,
  FN: KEYS.fn,
  GLOBE: KEYS.fn,
};

// A text from outside (a mode record, the tray's payload) may be missing: it names no keys.
function storedParts(stored: string | null | undefined): string[] {
  return (stored ?? '')
    .split('+')
    .map((part) => part.trim())
    .filter((part) => part !== '');
}

export function shortcutTokens(stored: string | null | undefined): string[] {
  return storedParts(stored).map((part) => DISPLAY[part.toUpperCase()] ?? part);
}

// A stored shortcut as one text in the display names, for sentences ("Hold Ctrl+Shift+F9 …").
export function shortcutText(stored: string | null | undefined): string {
  return shortcutTokens(stored).join('+');
}

// The stored text of the chord that starts a recording for the stored recording shortcut. A PC
// keyboard on X11 sends no fn, so a shortcut with fn in it records with the fallback hotkey the
// native side registers for it; any other shortcut records as it is (modifiers alone are heard by
// the key hook, and by the fallback too).
export function recordsWith(stored: string): string {
  const fn = storedParts(stored).some((part) => ['FN', 'GLOBE'].includes(part.toUpperCase()));
  return fn ? FALLBACK_RECORDING_SHORTCUT : stored;
}

const NORMAL: Record<string, string> = {
  CONTROL: 'CTRL',
  '⌃': 'CTRL',
  SUPER: 'WIN',
  META: 'WIN',
  CMD: 'WIN',
  COMMAND: 'WIN',
  '⌘': 'WIN',
  OPTION: 'ALT',
  OPT: 'ALT',
  '⌥': 'ALT',
  '⇧': 'SHIFT',
  GLOBE: 'FN',
};

function normalForm(shortcut: string): string {
  return shortcut
    .toUpperCase()
    .split('+')
    .map((part) => part.trim())
    .map((part) => NORMAL[part] ?? part)
    .sort()
    .join('+');
}

export function shortcutConflict(candidate: string | null | undefined, other: string | null | undefined, otherDoes: string): string | null {
  // An empty text names no keys, so two empty shortcuts do not clash.
  if (!candidate?.trim() || !other?.trim()) return null;
  if (normalForm(candidate) !== normalForm(other)) return null;
  return `${shortcutText(other)} is already used to ${otherDoes}. Choose a different key, or change that shortcut first.`;
}
