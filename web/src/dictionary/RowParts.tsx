// Pieces the dictionary's rows and dialogs share: the labelled value, the row's context menu, a
// stored text that draws as nothing, and a dialog's validation line.
import { EyeOff } from 'lucide-react';
import type { MouseEvent as ReactMouseEvent, ReactNode } from 'react';
import { openMenu, type MenuEntry } from '../pages/main/frame/menu';
import type { DictionaryEditor } from './editor';
import { INVISIBLE_ONLY, invisibleOnly } from './rules';

// The row menu's shared part: edit, toggle, copy, then delete.
export function rowMenu(opts: { editing: boolean; onEdit: () => void; enabled: boolean; onToggle: () => void; copy: string; onDelete: () => void; extra?: MenuEntry[] }): MenuEntry[] {
  return [
    { label: opts.editing ? 'Finish editing' : 'Edit', run: opts.onEdit },
    ...(opts.extra ?? []),
    { label: opts.enabled ? 'Turn off' : 'Turn on', run: opts.onToggle },
    { label: 'Copy', disabled: opts.copy === '', run: () => void navigator.clipboard?.writeText(opts.copy).catch(() => {}) },
    { kind: 'separator' },
    { label: 'Delete', danger: true, run: opts.onDelete },
  ];
}

// Opens a row's menu unless the event is in a field or editing is locked.
export function onRowMenu(editor: DictionaryEditor, event: ReactMouseEvent, entries: () => MenuEntry[]): void {
  if (!editor.canEdit()) return;
  if (event.target instanceof HTMLElement && event.target.closest('input, textarea') !== null) return;
  openMenu(event, entries());
}

export function Labelled({ label, children }: { label: string; children: ReactNode }) {
  return (
    <span className="dictionary-labelled">
      <small>{label}</small>
      {children}
    </span>
  );
}


// A dialog's validation sentence, on a line kept whether or not there is one, so that the buttons
// below it do not move under the pointer as the sentence comes and goes.
export function ProblemLine({ id, problem }: { id?: string; problem: string | null }) {
  return (
    <p id={id} className="dictionary-problem" aria-hidden={problem === null ? true : undefined}>
      {problem ?? '\u00a0'}
    </p>
  );
}

// A row's text as stored, or, for one that draws as nothing, the mark that says so in its place.
export function StoredText({ text, children }: { text: string; children: ReactNode }) {
  if (!invisibleOnly(text)) return <>{children}</>;
  return (
    <span className="dictionary-invisible">
      <EyeOff aria-hidden="true" size={12} />
      {INVISIBLE_ONLY}
    </span>
  );
}
