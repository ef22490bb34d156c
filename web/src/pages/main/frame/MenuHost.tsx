import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useStore } from '../../../ui/use-store';
import { closeMenu, editableField, menuKeyTarget, menuStore, openMenu, placeMenu, textFieldMenu, wasHandled } from './menu';

// Draws the page's open menu and keeps the web view's own menu from ever showing: a context menu
// in a text field gets the text-field menu, anywhere else none. Placed once in each shell.
export function MenuHost() {
  const menu = useStore(menuStore);
  const box = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ x: number; y: number } | null>(null);

  useEffect(() => {
    const onContext = (event: MouseEvent) => {
      if (wasHandled(event)) return;
      event.preventDefault();
      const field = editableField(event.target);
      if (field !== null) openMenu(event, textFieldMenu(field));
      else closeMenu(!box.current?.contains(event.target as Node));
    };
    document.addEventListener('contextmenu', onContext);
    return () => document.removeEventListener('contextmenu', onContext);
  }, []);

  useEffect(() => {
    if (menu === null) return;
    const onPress = (event: PointerEvent) => {
      if (!box.current?.contains(event.target as Node)) closeMenu(true);
    };
    const quiet = () => closeMenu(false);
    document.addEventListener('pointerdown', onPress, true);
    window.addEventListener('scroll', quiet, true);
    window.addEventListener('resize', quiet);
    window.addEventListener('blur', quiet);
    return () => {
      document.removeEventListener('pointerdown', onPress, true);
      window.removeEventListener('scroll', quiet, true);
      window.removeEventListener('resize', quiet);
      window.removeEventListener('blur', quiet);
    };
  }, [menu]);

  useLayoutEffect(() => {
    setPlace(null);
    const el = box.current;
    if (menu === null || el === null) return;
    const rect = el.getBoundingClientRect();
    setPlace(placeMenu({ x: menu.x, y: menu.y }, { width: rect.width, height: rect.height }, { width: window.innerWidth, height: window.innerHeight }, menu.dir));
  }, [menu]);

  useLayoutEffect(() => {
    if (place !== null) items()[0]?.focus();
  }, [place]);

  if (menu === null) return null;

  function items(): HTMLButtonElement[] {
    return [...(box.current?.querySelectorAll<HTMLButtonElement>('button[role="menuitem"]:not([disabled])') ?? [])];
  }

  const onKey = (event: React.KeyboardEvent) => {
    if (event.key === 'Escape' || event.key === 'Tab') {
      event.preventDefault();
      event.stopPropagation();
      closeMenu(true);
      return;
    }
    const list = items();
    const target = menuKeyTarget(event.key, list.indexOf(document.activeElement as HTMLButtonElement), list.length);
    if (target === null) return;
    event.preventDefault();
    list[target]?.focus();
  };

  return (
    <div
      ref={box}
      role="menu"
      dir={menu.dir}
      className="menu"
      style={{ left: place?.x ?? 0, top: place?.y ?? 0, visibility: place === null ? 'hidden' : 'visible' }}
      onKeyDown={onKey}
    >
      {menu.entries.map((entry, i) => {
        if (entry.kind === 'separator') return <div key={i} role="separator" className="menu-separator" />;
        const Icon = entry.icon;
        return (
          <button
            key={i}
            type="button"
            role="menuitem"
            className={entry.danger ? 'menu-item danger' : 'menu-item'}
            disabled={entry.disabled}
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => {
              closeMenu(true);
              entry.run();
            }}
          >
            {Icon ? <Icon aria-hidden="true" size={14} /> : <span className="menu-icon-gap" aria-hidden="true" />}
            <span className="menu-label">{entry.label}</span>
            {entry.hint !== undefined && <span className="menu-hint">{entry.hint}</span>}
          </button>
        );
      })}
    </div>
  );
}
