// The snippets tab: rows with a preview that swaps the phrase for its text, the edit dialog, and the
// two explanation dialogs (the matching rules, and the demonstration video).
import { ArrowRight, Eye, Pencil, Trash2 } from 'lucide-react';
import { useEffect, useId, useRef, useState } from 'react';
import type { VocabularySnippet } from '../bridge/vocabulary';
import { ModalDialog } from '../ui/ModalDialog';
import { ToggleSwitch } from '../ui/Settings';
import { visibleRows, type DictionaryEditor, type EditorState, type Row } from './editor';
import { BREAK_MARK, invisibleOnly, TRAILING_BREAKS, trailingBreaks, validate } from './rules';
import { Labelled, onRowMenu, ProblemLine, rowMenu, StoredText } from './RowParts';

const PREVIEW_OUT_MS = 220;
const PREVIEW_SHOW_MS = 2200;
const VIDEO = '/media/snippets-transformation.mp4';
const STILL = '/media/snippets-transformation.webp';

// A text area shows a trailing line break only as the caret on an empty line, and a list row not
// even that: both say it is there, so that it is never kept or pasted unseen.
const BREAK_NOTE = 'Ends with a line break, which is inserted too.';

// The snippet's text in a row, with a mark for each line break it ends with.
function SnippetText({ text }: { text: string }) {
  const breaks = trailingBreaks(text);
  return (
    <span className="snippet-text" dir="auto">
      {breaks === 0 ? text : text.replace(TRAILING_BREAKS, '')}
      {breaks > 0 && (
        <span className="snippet-break" title={BREAK_NOTE} aria-label={BREAK_NOTE} role="img">
          {BREAK_MARK.repeat(breaks)}
        </span>
      )}
    </span>
  );
}

// The "Insert exactly" field of the add and edit dialogs: several lines, so Enter is a line break.
// The note's line is kept while there is no note, so that the dialog's buttons stay where they are
// when a break is typed or taken out.
export function SnippetTextField({ rows, value, placeholder, onChange, invalid = false, describedBy }: { rows: number; value: string; placeholder?: string; onChange: (value: string) => void; invalid?: boolean; describedBy?: string | undefined }) {
  const note = useId();
  const ends = trailingBreaks(value) > 0;
  const described = [ends ? note : undefined, describedBy].filter((id) => id !== undefined).join(' ');
  return (
    <>
      <label>
        Insert exactly
        <textarea rows={rows} value={value} placeholder={placeholder} aria-invalid={invalid} aria-describedby={described === '' ? undefined : described} onChange={(e) => onChange(e.target.value)} />
      </label>
      <p id={note} className="snippet-break-note" aria-hidden={ends ? undefined : true}>
        {ends ? BREAK_NOTE : '\u00a0'}
      </p>
    </>
  );
}

function reducedMotion(): boolean {
  return document.documentElement.dataset.motion === 'reduced';
}

export function SnippetList({ editor, s, explainer }: { editor: DictionaryEditor; s: EditorState; explainer: [string, string] }) {
  const [rules, setRules] = useState(false);
  const [video, setVideo] = useState(false);
  const [editing, setEditing] = useState<string | null>(null);
  const all = s.rows!.snippets;
  const rows = visibleRows(s, 'snippets');
  const searching = s.search.trim() !== '';
  const openEdit = (key: string) => {
    if (!editor.canEdit()) return;
    setEditing(key);
    editor.setSnippetDialog(true);
  };
  const closeEdit = () => {
    setEditing(null);
    editor.setSnippetDialog(false);
  };
  const editRow = editing === null ? undefined : all.find((r) => r.key === editing);

  return (
    <>
      <p className="dictionary-explainer">
        <b>{explainer[0]}</b>
        {explainer[1]}{' '}
        <button type="button" className="dictionary-link" onClick={() => setRules(true)}>
          How matching works
        </button>{' '}
        <button type="button" className="dictionary-link" onClick={() => setVideo(true)}>
          See how snippets work
        </button>
      </p>
      {all.length === 0 && !searching ? (
        <div className="dictionary-empty">
          <h2>Your shortcuts start here</h2>
          <p>Save a phrase for an address, a signature or a message you use often.</p>
          <button type="button" disabled={!editor.canAdd('snippets')} onClick={() => editor.openAdd('snippets')}>
            Add your first snippet
          </button>
        </div>
      ) : rows.length === 0 ? (
        all.length > 0 && <p className="dictionary-nomatch-snippet">No snippet matches “{s.search}”.</p>
      ) : (
        <ul className="dictionary-rows" aria-label="Saved snippets">
          {rows.map((row) => (
            <SnippetRow key={row.key} editor={editor} row={row} n={all.findIndex((r) => r.key === row.key) + 1} onEdit={() => openEdit(row.key)} />
          ))}
        </ul>
      )}
      {editRow !== undefined && <EditDialog editor={editor} s={s} row={editRow} onClose={closeEdit} />}
      {rules && (
        <ModalDialog title="Snippet matching rules" onClose={() => setRules(false)}>
          <p>Capitalization and extra spaces do not matter. Snippets take precedence over corrections. The longest matching phrase wins, then the first listed rule. Switching a snippet off keeps it saved for later.</p>
        </ModalDialog>
      )}
      {video && <VideoDialog onClose={() => setVideo(false)} />}
    </>
  );
}

function SnippetRow({ editor, row, n, onEdit }: { editor: DictionaryEditor; row: Row<VocabularySnippet>; n: number; onEdit: () => void }) {
  const [stage, setStage] = useState<'idle' | 'out' | 'shown'>('idle');
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current !== null) clearTimeout(timer.current);
  }, []);
  const locked = !editor.canEdit();
  const preview = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    const show = () => {
      setStage('shown');
      timer.current = setTimeout(() => {
        timer.current = null;
        setStage('idle');
      }, PREVIEW_SHOW_MS);
    };
    if (reducedMotion()) {
      show();
      return;
    }
    setStage('out');
    timer.current = setTimeout(show, PREVIEW_OUT_MS);
  };
  const copy = row.entry.text;
  return (
    <li
      className="dictionary-row"
      data-off={row.entry.enabled ? undefined : 'true'}
      data-invisible={invisibleOnly(row.entry.phrase) || invisibleOnly(row.entry.text) ? 'true' : undefined}
      onContextMenu={(e) =>
        onRowMenu(editor, e, () =>
          rowMenu({
            editing: false,
            onEdit,
            enabled: row.entry.enabled,
            onToggle: () => editor.toggle('snippets', row.key),
            copy,
            onDelete: () => editor.delete('snippets', row.key),
            extra: [{ label: 'Preview', run: preview }],
          }),
        )
      }
    >
      <ToggleSwitch label={`Use snippet ${n}`} checked={row.entry.enabled} disabled={locked} onChange={() => editor.toggle('snippets', row.key)} />
      <div className="dictionary-pair">
        <Labelled label="When I say">
          <span className="snippet-phrase" data-stage={stage} dir="auto">
            {stage === 'shown' ? (
              <span className="snippet-preview">
                <SnippetText text={row.entry.text} />
              </span>
            ) : (
              <StoredText text={row.entry.phrase}>{`“${row.entry.phrase}”`}</StoredText>
            )}
          </span>
        </Labelled>
        <ArrowRight aria-hidden="true" size={14} className="dictionary-arrow" />
        <Labelled label={row.entry.enabled ? 'Insert exactly' : 'Insert exactly · off'}>
          <StoredText text={row.entry.text}>
            <SnippetText text={row.entry.text} />
          </StoredText>
        </Labelled>
        <span className="visually-hidden" aria-live="polite">
          {stage === 'shown' ? `Preview: ${row.entry.text}` : ''}
        </span>
      </div>
      <span className="dictionary-row-buttons">
        <button type="button" className="ui-icon-button" aria-label={`Preview snippet ${n}`} title="Preview the replacement" onClick={preview}>
          <Eye aria-hidden="true" size={14} />
        </button>
        <button type="button" className="ui-icon-button" aria-label={`Edit snippet ${n}`} title="Edit" disabled={locked} onClick={onEdit}>
          <Pencil aria-hidden="true" size={14} />
        </button>
        <button type="button" className="ui-icon-button" aria-label={`Delete snippet ${n}`} title="Delete" disabled={locked} onClick={() => editor.delete('snippets', row.key)}>
          <Trash2 aria-hidden="true" size={14} />
        </button>
      </span>
    </li>
  );
}

function EditDialog({ editor, s, row, onClose }: { editor: DictionaryEditor; s: EditorState; row: Row<VocabularySnippet>; onClose: () => void }) {
  // A stored text that draws as nothing starts empty: what is typed replaces it.
  const [phrase, setPhrase] = useState(invisibleOnly(row.entry.phrase) ? '' : row.entry.phrase);
  const [text, setText] = useState(invisibleOnly(row.entry.text) ? '' : row.entry.text);
  const others = s.rows!.snippets.filter((r) => r.key !== row.key).map((r) => r.entry);
  const entry: VocabularySnippet = { ...row.entry, phrase: phrase.trim(), text };
  const problem = validate('snippets', entry, others);
  return (
    <ModalDialog title="Edit snippet" onClose={onClose}>
      <form
        className="dictionary-form"
        onSubmit={(e) => {
          e.preventDefault();
          if (problem !== null) return;
          editor.replaceEntry('snippets', row.key, entry);
          onClose();
        }}
      >
        <label>
          When I say
          <input value={phrase} onChange={(e) => setPhrase(e.target.value)} aria-invalid={problem !== null} />
        </label>
        <SnippetTextField rows={5} value={text} onChange={setText} />
        <ProblemLine problem={problem} />
        <div className="dictionary-actions">
          <button type="button" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="dictionary-primary" disabled={problem !== null}>
            Save
          </button>
        </div>
      </form>
    </ModalDialog>
  );
}

function VideoDialog({ onClose }: { onClose: () => void }) {
  const video = useRef<HTMLVideoElement>(null);
  const [failed, setFailed] = useState(false);
  // The desktop window's media engine does not load from the page's own scheme, so the file is
  // fetched and played from memory (a blob address, which the page's policy allows for media).
  const [source, setSource] = useState<string | null>(null);
  useEffect(() => {
    let url: string | null = null;
    let live = true;
    fetch(VIDEO)
      .then((response) => (response.ok ? response.blob() : Promise.reject(new Error(String(response.status)))))
      .then((blob) => {
        if (!live) return;
        url = URL.createObjectURL(blob);
        setSource(url);
      })
      .catch(() => live && setFailed(true));
    return () => {
      live = false;
      if (url !== null) URL.revokeObjectURL(url);
    };
  }, []);
  useEffect(() => {
    const v = video.current;
    if (v !== null && source !== null && !reducedMotion()) v.play().catch(() => {});
    return () => v?.pause();
  }, [source]);
  return (
    <ModalDialog title="How snippets work" onClose={onClose}>
      <video ref={video} className="snippet-video" src={source ?? undefined} poster={STILL} muted loop playsInline preload="auto" aria-label="A spoken phrase expands into saved text" onError={() => setFailed(true)} />
      {failed ? (
        <p>
          The video could not play.{' '}
          <a href={VIDEO} download>
            Download video
          </a>
        </p>
      ) : (
        <p>Example: “first name” becomes your own name inside a message.</p>
      )}
    </ModalDialog>
  );
}
