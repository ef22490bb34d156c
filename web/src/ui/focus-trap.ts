// Where Tab goes inside a modal layer: wrapping at both ends, and back in from outside. Also the
// list of what counts as focusable there. Runs on the page's thread.

export const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

// The index to focus for a Tab press (`shift` for Shift+Tab) when focus is at `current` (-1:
// outside), or null to let the press move as usual.
export function trapTarget(count: number, current: number, shift: boolean): number | null {
  if (count === 0) return null;
  if (current < 0) return 0;
  if (shift && current === 0) return count - 1;
  if (!shift && current === count - 1) return 0;
  return null;
}

// The displayed focusable elements inside `root`.
export function focusables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => el.getClientRects().length > 0 && !el.closest('[hidden]'));
}

// Handles a Tab key press inside `root`; true when it moved focus itself.
export function trapTab(root: HTMLElement, event: KeyboardEvent): boolean {
  const list = focusables(root);
  const active = root.ownerDocument.activeElement;
  const index = active instanceof HTMLElement ? list.indexOf(active) : -1;
  // Focus on an unlisted element inside (the layer itself) moves as usual.
  if (index < 0 && active instanceof Node && root.contains(active)) return false;
  const target = trapTarget(list.length, index, event.shiftKey);
  if (target === null) return false;
  event.preventDefault();
  list[target]?.focus();
  return true;
}
