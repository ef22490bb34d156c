import { CornerDownLeft } from 'lucide-react';
import { useEffect, useId, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { Keycaps } from '../../../ui/Marks';
import { moveSelection, nothingMatches, paletteSections, type PaletteItem } from './model';

// The command palette: a search field over actions, settings and dictations; arrows choose, Enter
// runs, Escape or a press on the backdrop closes. Focus returns to where it was.
export function CommandPalette({ items, onClose }: { items: (query: string) => PaletteItem[]; onClose: () => void }) {
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const listId = useId();
  const sections = useMemo(() => paletteSections(items(query.trim())), [items, query]);
  const flat = sections.flatMap((s) => s.items);

  // Before the first paint, so that what is typed as soon as the palette shows reaches its field.
  useLayoutEffect(() => {
    const previous = document.activeElement;
    input.current?.focus();
    return () => {
      if (previous instanceof HTMLElement && previous.isConnected) previous.focus();
    };
  }, []);

  useEffect(() => {
    list.current?.querySelector('[aria-selected="true"]')?.scrollIntoView({ block: 'nearest' });
  }, [selected, sections]);

  const run = (item: PaletteItem | undefined) => {
    if (item === undefined) return;
    onClose();
    item.run();
  };

  const onKey = (event: React.KeyboardEvent) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      setSelected((s) => moveSelection(s, flat.length, event.key as 'ArrowDown' | 'ArrowUp'));
    } else if (event.key === 'Enter') {
      event.preventDefault();
      run(flat[selected]);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      onClose();
    }
  };

  let index = -1;
  return (
    <div
      className="ui-backdrop palette-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div role="dialog" aria-modal="true" aria-label="Search" className="ui-dialog palette">
        <div className="palette-search">
          <input
            ref={input}
            type="text"
            role="combobox"
            aria-expanded="true"
            aria-controls={listId}
            aria-activedescendant={flat[selected] ? `${listId}-${selected}` : undefined}
            aria-label="Search dictations, settings and actions"
            placeholder="Search dictations, settings and actions"
            value={query}
            onChange={(e) => {
              setQuery(e.target.value);
              setSelected(0);
            }}
            onKeyDown={onKey}
          />
          <Keycaps keys={['Esc']} />
        </div>
        <div ref={list} id={listId} role="listbox" aria-label="Results" className="palette-list">
          {flat.length === 0 && <p className="palette-empty">{nothingMatches(query)}</p>}
          {sections.map((section) => (
            <div key={section.group} role="group" aria-label={section.group}>
              <p className="palette-heading" aria-hidden="true">
                {section.group}
              </p>
              {section.items.map((item) => {
                const at = ++index;
                const Icon = item.icon;
                const isSelected = at === selected;
                return (
                  <div
                    key={item.id}
                    id={`${listId}-${at}`}
                    role="option"
                    aria-selected={isSelected}
                    className="palette-item"
                    onMouseMove={() => setSelected(at)}
                    onClick={() => run(item)}
                  >
                    <Icon aria-hidden="true" size={16} />
                    <span className="palette-label" dir={item.dir}>
                      {item.label}
                    </span>
                    {item.detail !== undefined && <span className="palette-detail">{item.detail}</span>}
                    {item.keys !== undefined ? (
                      <Keycaps keys={item.keys} />
                    ) : (
                      isSelected && <CornerDownLeft aria-hidden="true" size={14} className="palette-enter" />
                    )}
                  </div>
                );
              })}
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}
