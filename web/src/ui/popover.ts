// The dismissal rule of every small popover: while open, focus its checked item or first enabled
// button; a press outside popover and anchor closes it; Escape closes it and focuses the anchor.
import { useEffect, type RefObject } from 'react';

export function dismissPopover(open: boolean, popover: RefObject<HTMLElement | null>, anchor: RefObject<HTMLElement | null>, close: () => void): void {
  useEffect(() => {
    if (!open) return;
    const root = popover.current;
    (root?.querySelector<HTMLElement>('[aria-checked="true"], [aria-selected="true"]') ?? root?.querySelector<HTMLElement>('button:not([disabled])'))?.focus();
    const onPress = (event: MouseEvent) => {
      const target = event.target as Node | null;
      if (target && (popover.current?.contains(target) || anchor.current?.contains(target))) return;
      close();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.stopPropagation();
      close();
      anchor.current?.focus();
    };
    document.addEventListener('mousedown', onPress);
    window.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('mousedown', onPress);
      window.removeEventListener('keydown', onKey, true);
    };
  }, [open, popover, anchor, close]);
}
