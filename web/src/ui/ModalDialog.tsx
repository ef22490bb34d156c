import { X } from 'lucide-react';
import { useId, useLayoutEffect, useRef, type ReactNode } from 'react';
import { trapTab } from './focus-trap';

// A modal dialog over a backdrop. Focus moves to the body's first control and comes back on close;
// Tab wraps inside; Escape, the close button and a press on the backdrop itself close it.
export function ModalDialog({ title, onClose, children, className }: { title: string; onClose: () => void; children?: ReactNode; className?: string }) {
  const dialog = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;
  const titleId = useId();
  const pressStarted = useRef(false);

  // Before the first paint, so that a key pressed as soon as the dialog shows reaches it and not
  // the control behind it.
  useLayoutEffect(() => {
    const previous = document.activeElement;
    body.current?.querySelector<HTMLElement>('input, textarea, select, button')?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.stopPropagation();
        event.preventDefault();
        close.current();
      } else if (event.key === 'Tab' && dialog.current !== null) {
        trapTab(dialog.current, event);
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      if (previous instanceof HTMLElement && previous.isConnected) previous.focus();
    };
  }, []);

  return (
    <div
      className="ui-backdrop"
      onMouseDown={(e) => {
        pressStarted.current = e.target === e.currentTarget;
      }}
      onMouseUp={(e) => {
        if (pressStarted.current && e.target === e.currentTarget) onClose();
        pressStarted.current = false;
      }}
    >
      <div ref={dialog} role="dialog" aria-modal="true" aria-labelledby={titleId} className={className ? `ui-dialog ${className}` : 'ui-dialog'}>
        <div className="ui-dialog-head">
          <h2 id={titleId}>{title}</h2>
          <button type="button" aria-label="Close" className="ui-icon-button" onClick={onClose}>
            <X aria-hidden="true" size={16} />
          </button>
        </div>
        <div ref={body} className="ui-dialog-body">
          {children}
        </div>
      </div>
    </div>
  );
}
