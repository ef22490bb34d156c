// The page's one context menu: its entries, the open menu (one for the whole page), its placement
// inside the window and its keys, and the text-field menu. Runs on the page's thread.
import type { LucideIcon } from 'lucide-react';
import { createStore } from '../../../core/store';

export type MenuEntry =
  | { kind: 'separator' }
  | { kind?: 'command'; label: string; icon?: LucideIcon; hint?: string; disabled?: boolean; danger?: boolean; run: () => void };

export type MenuCommand = Extract<MenuEntry, { label: string }>;

export interface OpenMenu {
  entries: MenuEntry[];
  x: number;
  y: number;
  dir: 'ltr' | 'rtl';
  restore: Element | null;
}

export const MARGIN = 8;

// Where a measured menu sits so that it stays inside the window.
export function placeMenu(
  at: { x: number; y: number },
  size: { width: number; height: number },
  view: { width: number; height: number },
  dir: 'ltr' | 'rtl',
): { x: number; y: number } {
  let x = dir === 'rtl' ? at.x - size.width : at.x;
  if (x + size.width > view.width - MARGIN) x = at.x - size.width;
  x = Math.max(x, MARGIN);
  let y = at.y;
  if (y + size.height > view.height - MARGIN) y = at.y - size.height;
  y = Math.max(y, MARGIN);
  x = Math.min(x, Math.max(view.width - size.width - MARGIN, MARGIN));
  return { x, y };
}

// The next enabled item for a key among `count` items, from `current` (-1: none focused).
export function menuKeyTarget(key: string, current: number, count: number): number | null {
  if (count === 0) return null;
  switch (key) {
    case 'ArrowDown':
      return current < 0 ? 0 : (current + 1) % count;
    case 'ArrowUp':
      return current <= 0 ? count - 1 : current - 1;
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return null;
  }
}

export const menuStore = createStore<OpenMenu | null>(null);

const handled = new WeakSet<Event>();

export function wasHandled(event: Event): boolean {
  return handled.has(event);
}

function isCommand(entry: MenuEntry | null | undefined | false): entry is MenuCommand {
  return !!entry && entry.kind !== 'separator';
}

// Opens a menu for a context-menu event (pointer or keyboard) with the given entries.
export function openMenu(event: MouseEvent | React.MouseEvent, entries: readonly (MenuEntry | null | undefined | false)[]): void {
  const native = 'nativeEvent' in event ? event.nativeEvent : event;
  handled.add(native);
  event.preventDefault();
  const kept = entries.filter((e): e is MenuEntry => !!e);
  if (!kept.some(isCommand)) {
    closeMenu(false);
    return;
  }
  let x = event.clientX;
  let y = event.clientY;
  if (x === 0 && y === 0 && event.target instanceof Element) {
    const box = event.target.getBoundingClientRect();
    x = box.left + 8;
    y = box.bottom;
  }
  const dir = getComputedStyle(document.documentElement).direction === 'rtl' ? 'rtl' : 'ltr';
  menuStore.set({ entries: kept, x, y, dir, restore: document.activeElement });
}

export function closeMenu(restore: boolean): void {
  const open = menuStore.get();
  if (open === null) return;
  menuStore.set(null);
  if (restore && open.restore instanceof HTMLElement && open.restore.isConnected) open.restore.focus();
}

export type TextField = HTMLInputElement | HTMLTextAreaElement;

const NOT_TEXT = new Set(['range', 'checkbox', 'radio']);

export function editableField(target: EventTarget | null): TextField | null {
  if (!(target instanceof Element)) return null;
  const field = target.closest('input, textarea');
  if (field instanceof HTMLTextAreaElement) return field;
  if (field instanceof HTMLInputElement && !NOT_TEXT.has(field.type)) return field;
  return null;
}

export interface FieldState {
  selected: boolean;
  readOnly: boolean;
  disabled: boolean;
  empty: boolean;
}

// The text-field menu's items and which of them are disabled.
export function textFieldItems(state: FieldState): { label: string; hint: string; disabled: boolean }[] {
  const locked = state.readOnly || state.disabled;
  return [
    { label: 'Cut', hint: 'Ctrl+X', disabled: !state.selected || locked },
    { label: 'Copy', hint: 'Ctrl+C', disabled: !state.selected },
    { label: 'Paste', hint: 'Ctrl+V', disabled: locked },
    { label: 'Select all', hint: 'Ctrl+A', disabled: state.empty },
  ];
}

export function textFieldMenu(field: TextField): MenuEntry[] {
  const selected = (field.selectionStart ?? 0) !== (field.selectionEnd ?? 0);
  const [cut, copy, paste, all] = textFieldItems({ selected, readOnly: field.readOnly, disabled: field.disabled, empty: field.value === '' });
  const entry = (item: typeof cut, run: () => void): MenuEntry => ({ label: item!.label, hint: item!.hint, disabled: item!.disabled, run });
  return [
    entry(cut, () => {
      field.focus();
      document.execCommand('cut');
    }),
    entry(copy, () => {
      field.focus();
      document.execCommand('copy');
    }),
    entry(paste, () => {
      field.focus();
      navigator.clipboard.readText().then(
        (text) => {
          if (text !== '') document.execCommand('insertText', false, text);
        },
        () => {},
      );
    }),
    { kind: 'separator' },
    entry(all, () => {
      field.focus();
      field.select();
    }),
  ];
}
