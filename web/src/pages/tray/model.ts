// What the tray menu page decides, apart from the DOM: reading the menu payload the native side
// publishes, the panel's size limits and its measurement, the texts of times and key caps, and the
// level stack with its highlight, driven by keys, the pointer and activation. Pure; the clock and the
// locale are passed in. The native side issues every row id; this page only hands ids back.
import { dayLabel } from '../../home/history';
import { isRecord } from '../../bridge/api';
import { COLOUR_KEYS } from '../../panel/model';
import { recordsWith, shortcutTokens } from '../../shortcut/notation';

export type Tone = 'recording' | 'working' | 'failed' | 'starting' | 'ready';

export interface Row {
  // The payload's kind as sent; an unknown one is drawn as a plain row.
  kind: string;
  // Empty when the row carries none: such a row does nothing when activated.
  id: string;
  label: string;
  detail: string;
  tone: Tone;
  icon: string;
  checked: boolean;
  enabled: boolean;
  keys: boolean;
  since_ms: number | undefined;
  at_ms: number | undefined;
  rows: Row[];
}

export interface Bounds {
  // CSS pixels, margins included; undefined for no bound.
  width: number | undefined;
  height: number | undefined;
}

export interface Payload {
  rows: Row[];
  theme: unknown;
  direction: 'ltr' | 'rtl';
  reducedMotion: boolean;
  bounds: Bounds;
}

const TONES: readonly Tone[] = ['recording', 'working', 'failed', 'starting', 'ready'];
const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const positive = (value: unknown): number | undefined =>
  typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : undefined;
// A bound that is missing, zero or not a number leaves that side unbounded.
const bound = (value: unknown): number | undefined => (typeof value === 'number' && value > 0 ? value : undefined);

function readRow(value: unknown): Row | undefined {
  if (!isRecord(value)) return undefined;
  const tone = TONES.find((t) => t === value.tone) ?? 'ready';
  return {
    kind: text(value.kind),
    id: text(value.id),
    label: text(value.label),
    detail: text(value.detail),
    tone,
    icon: text(value.icon),
    checked: value.checked === true,
    enabled: value.enabled !== false,
    keys: value.keys === true,
    since_ms: positive(value.since_ms),
    at_ms: positive(value.at_ms),
    rows: readRows(value.rows),
  };
}

function readRows(value: unknown): Row[] {
  if (!Array.isArray(value)) return [];
  return value.map(readRow).filter((row): row is Row => row !== undefined);
}

// The menu a payload asks for, or undefined for one without a rows array (which changes nothing).
export function readPayload(value: unknown): Payload | undefined {
  if (!isRecord(value) || !Array.isArray(value.rows)) return undefined;
  return {
    rows: readRows(value.rows),
    theme: value.theme,
    direction: value.direction === 'rtl' ? 'rtl' : 'ltr',
    reducedMotion: value.reduced_motion === true,
    bounds: { width: bound(value.max_width), height: bound(value.max_height) },
  };
}

export interface ThemePaint {
  // Custom properties to set; a colour the theme leaves out keeps its previous value.
  properties: [string, string][];
  scheme: 'light' | 'dark';
}

// What a payload's theme paints; undefined when there is no theme record (the colours stay).
export function themePaint(theme: unknown): ThemePaint | undefined {
  if (!isRecord(theme)) return undefined;
  const properties: [string, string][] = [];
  for (const key of COLOUR_KEYS) {
    const value = theme[key];
    if (typeof value === 'string') properties.push([`--${key.replaceAll('_', '-')}`, value]);
  }
  return { properties, scheme: theme.kind === 'dark' ? 'dark' : 'light' };
}

// The transparent margin around the panel, on each side; it holds the panel's shadow.
export const MARGIN = 14;
const BACK_BAR = 44;
const LIST_PADDING = 14;

export interface Limits {
  maxWidth: number;
  // Undefined when the window has no height bound.
  maxListHeight: number | undefined;
}

// The panel's largest width and the row list's largest height for a level; the style sheet's least
// width of 288 px still wins over a smaller largest width.
export function limits(bounds: Bounds, titled: boolean): Limits {
  const width = bounds.width ?? Infinity;
  return {
    maxWidth: Math.min(360, Math.max(220, width - 2 * MARGIN)),
    maxListHeight:
      bounds.height === undefined ? undefined : Math.max(120, bounds.height - 2 * MARGIN - (titled ? BACK_BAR : 0) - LIST_PADDING),
  };
}

// The window size the native side is asked for: the panel with the margin on both sides, in whole
// CSS pixels rounded up so the shadow is never cut.
export function measurement(panelWidth: number, panelHeight: number): { width: number; height: number } {
  return { width: Math.ceil(panelWidth + 2 * MARGIN), height: Math.ceil(panelHeight + 2 * MARGIN) };
}

// Elapsed time as m:ss, and h:mm:ss from one hour on.
export function elapsed(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000));
  const clock = `${Math.floor(s / 60) % 60}:${String(s % 60).padStart(2, '0')}`;
  return s < 3600 ? clock : `${Math.floor(s / 3600)}:${clock.padStart(5, '0')}`;
}

// A status card's title: the label, and for a recording with a start time the time since it began.
export function statusTitle(row: Row, now: number): string {
  if (row.tone !== 'recording' || row.since_ms === undefined) return row.label;
  return `${row.label} · ${elapsed(now - row.since_ms)}`;
}

// Whether a status card's title changes with the clock, and so needs the one-second refresh.
export function counts(row: Row): boolean {
  return row.kind === 'status' && row.tone === 'recording' && row.since_ms !== undefined;
}

function clockTime(date: Date, locale?: string): string {
  return date.toLocaleTimeString(locale, { hour: '2-digit', minute: '2-digit' });
}

// A heading's text: with a time, the label, " · " and the time told by how many local days ago it was.
export function headingText(row: Row, now: number, locale?: string): string {
  if (row.at_ms === undefined) return row.label;
  const date = new Date(row.at_ms);
  if (Number.isNaN(date.getTime())) return row.label;
  const day = dayLabel(row.at_ms, now, locale);
  const when = day === 'Today' ? clockTime(date, locale) : day === 'Yesterday' ? `Yesterday, ${clockTime(date, locale)}` : day;
  return `${row.label} · ${when}`;
}

// The key caps of a row's chord text, in the one notation of the pages. The "dictate" row carries
// the recording shortcut, which shows as the keys that really record with it.
export function keyCaps(row: Pick<Row, 'id' | 'detail'>): string[] {
  return shortcutTokens(row.id === 'dictate' ? recordsWith(row.detail) : row.detail);
}

export function focusable(row: Row): boolean {
  return row.enabled && row.kind !== 'divider' && row.kind !== 'heading' && row.kind !== 'note';
}

export interface Level {
  // Empty for the root.
  title: string;
  rows: Row[];
}

// What the view does after an input: nothing more (`none`; the input was the menu's), let the input
// through (`pass`), repaint the highlight, draw the top level anew, send a row's id, or ask to be
// dismissed.
export type Outcome =
  | { kind: 'none' }
  | { kind: 'pass' }
  | { kind: 'highlight' }
  | { kind: 'draw' }
  | { kind: 'send'; id: string }
  | { kind: 'dismiss' };

const NONE: Outcome = { kind: 'none' };

export class TrayMenu {
  private stack: Level[] = [{ title: '', rows: [] }];
  // Index into the top level's rows; -1 for none.
  private highlighted = -1;
  direction: 'ltr' | 'rtl' = 'ltr';
  bounds: Bounds = { width: undefined, height: undefined };

  get level(): Level {
    return this.stack[this.stack.length - 1]!;
  }

  get depth(): number {
    return this.stack.length;
  }

  get highlight(): number {
    return this.highlighted;
  }

  // Takes a new menu: the root level with its rows, nothing highlighted. The view then draws.
  show(payload: Payload): void {
    this.direction = payload.direction;
    this.bounds = payload.bounds;
    this.stack = [{ title: '', rows: payload.rows }];
    this.highlighted = -1;
  }

  limits(): Limits {
    return limits(this.bounds, this.depth > 1);
  }

  // Drawing a level clears the highlight.
  drawn(): void {
    this.highlighted = -1;
  }

  // The pointer over a row (-1: over the back bar); only an enabled row takes the highlight.
  hover(index: number): Outcome {
    const row = this.level.rows[index];
    const next = index === -1 ? -1 : row !== undefined && focusable(row) ? index : this.highlighted;
    if (next === this.highlighted) return NONE;
    this.highlighted = next;
    return { kind: 'highlight' };
  }

  activate(index: number): Outcome {
    const row = this.level.rows[index];
    if (row === undefined || !focusable(row)) return NONE;
    if (row.kind === 'submenu') {
      this.stack.push({ title: row.label, rows: row.rows });
      this.highlighted = -1;
      return { kind: 'draw' };
    }
    return row.id === '' ? NONE : { kind: 'send', id: row.id };
  }

  back(): Outcome {
    if (this.stack.length === 1) return { kind: 'dismiss' };
    this.stack.pop();
    this.highlighted = -1;
    return { kind: 'draw' };
  }

  // A key pressed while the menu has focus; `pass` lets its default action happen.
  key(key: string): Outcome {
    const forward = this.direction === 'rtl' ? 'ArrowLeft' : 'ArrowRight';
    const backward = this.direction === 'rtl' ? 'ArrowRight' : 'ArrowLeft';
    switch (key) {
      case 'ArrowDown':
        return this.move(1);
      case 'ArrowUp':
        return this.move(-1);
      case 'Home':
        return this.moveTo(this.focusables()[0]);
      case 'End':
        return this.moveTo(this.focusables().at(-1));
      case forward: {
        const row = this.level.rows[this.highlighted];
        return row?.kind === 'submenu' ? this.activate(this.highlighted) : NONE;
      }
      case backward:
      case 'Escape':
        return this.back();
      case 'Enter':
      case ' ':
        return this.highlighted === -1 ? NONE : this.activate(this.highlighted);
      default:
        return { kind: 'pass' };
    }
  }

  private focusables(): number[] {
    return this.level.rows.flatMap((row, i) => (focusable(row) ? [i] : []));
  }

  private move(step: 1 | -1): Outcome {
    const order = this.focusables();
    if (order.length === 0) return NONE;
    const at = order.indexOf(this.highlighted);
    const next = at === -1 ? (step === 1 ? 0 : order.length - 1) : (at + step + order.length) % order.length;
    return this.moveTo(order[next]);
  }

  private moveTo(index: number | undefined): Outcome {
    if (index === undefined || index === this.highlighted) return NONE;
    this.highlighted = index;
    return { kind: 'highlight' };
  }
}
