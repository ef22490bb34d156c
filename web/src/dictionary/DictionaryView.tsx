// The dictionary tab: renders the editor's state and sends it events. Words and corrections rows
// live here; snippets have their own list.
import { ArrowRight, Pencil, Plus, Search, Trash2 } from 'lucide-react';
import { useEffect, useId, useRef, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import type { VocabularyCorrection, VocabularyHint } from '../bridge/vocabulary';
import { platformWords } from '../platform/words';
import { ModalDialog } from '../ui/ModalDialog';
import { ProblemBox } from '../ui/ProblemBox';
import { ToggleSwitch } from '../ui/Settings';
import { useStore } from '../ui/use-store';
import { status, tabCounts, visibleRows, type DictionaryEditor, type EditorState, type Row } from './editor';
import { ENTRY_LIMIT, FULL_TOOLTIP, invisibleOnly, reviewText, SECTION_INFO, SECTIONS, validate, wordCapacity, type Section } from './rules';
import { Labelled, onRowMenu, ProblemLine, rowMenu, StoredText } from './RowParts';
import { SnippetList, SnippetTextField } from './SnippetList';
import './dictionary.css';

const EXPLAINERS: { readonly [S in Section]: [string, string] } = {
  words: ['Words help the speech model listen for names and jargon.', ' They are a hint, not a guarantee — if a word still comes out wrong, add a correction.'],
  corrections: [
    'Corrections replace exactly what was heard with what you meant',
    ', after transcription. Matching is exact and case-sensitive, and what you said is always kept alongside.',
  ],
  snippets: [
    'Say a short phrase, and your exact text is inserted instead.',
    ' Capitals and extra spaces do not matter. Snippets come before corrections; the longest phrase wins, then the first listed rule.',
  ],
};

const EMPTY_LEAD: { readonly [S in 'words' | 'corrections']: string } = {
  words: 'Add a name or a piece of jargon and dictation will start listening for it.',
  corrections: 'Add what you keep hearing back and what it should say instead. It applies to transcripts made after you add it.',
};

// Keys the whole window hears, except while typing or in a modal.
function typingOrModal(event: KeyboardEvent): boolean {
  const t = event.target;
  if (t instanceof HTMLElement && (t.isContentEditable || t.closest('input, textarea, select') !== null)) return true;
  return document.querySelector('[aria-modal="true"]') !== null;
}

export function DictionaryView({ editor }: { editor: DictionaryEditor }) {
  const s = useStore(editor);
  const search = useRef<HTMLInputElement>(null);
  const tabs = useRef<(HTMLButtonElement | null)[]>([]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || typingOrModal(event) || event.altKey) return;
      if ((event.ctrlKey || event.metaKey) && !event.shiftKey && event.key.toLowerCase() === 'z') {
        if (editor.get().lastDelete === null) return;
        event.preventDefault();
        editor.undo();
      } else if (event.ctrlKey || event.metaKey) {
        return;
      } else if (event.key === '/') {
        if (search.current === null) return;
        event.preventDefault();
        search.current.focus();
      } else if (event.key === 'n' || event.key === 'N') {
        if (!editor.canAdd()) return;
        event.preventDefault();
        editor.openAdd();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [editor]);

  const info = SECTION_INFO[s.tab];
  const loaded = s.rows !== null && !s.loadFailed;
  const full = s.rows !== null && s.rows[s.tab].length >= ENTRY_LIMIT;
  const counts = tabCounts(s);
  const line = status(s);
  const onTabKey = (event: ReactKeyboardEvent, index: number) => {
    const step = event.key === 'ArrowRight' ? 1 : event.key === 'ArrowLeft' ? -1 : 0;
    const rtl = getComputedStyle(event.currentTarget).direction === 'rtl';
    let next = step === 0 ? (event.key === 'Home' ? 0 : event.key === 'End' ? SECTIONS.length - 1 : -1) : (index + (rtl ? -step : step) + SECTIONS.length) % SECTIONS.length;
    if (next < 0) return;
    event.preventDefault();
    editor.setTab(SECTIONS[next]!);
    tabs.current[next]?.focus();
    next = -1;
  };

  return (
    <div className="dictionary">
      <header className="dictionary-head">
        <div>
          <h1>Dictionary</h1>
          <p className="dictionary-lead">Teach Pellwick Ziduvid your names, fix what it mishears, and say short phrases that expand into text.</p>
        </div>
        <div className="dictionary-tools">
          {line !== null && (
            <span className="dictionary-status" role="status" data-state={line === 'Not saved' ? 'error' : undefined}>
              {line}
            </span>
          )}
          {loaded && (
            <>
              <label className="dictionary-search">
                <Search aria-hidden="true" size={14} />
                <span className="visually-hidden">Search dictionary</span>
                <input ref={search} type="search" placeholder="Search all rules" value={s.search} onChange={(e) => editor.setSearch(e.target.value)} aria-keyshortcuts="/" />
                <kbd aria-hidden="true">/</kbd>
              </label>
              <button type="button" className="dictionary-primary" disabled={!editor.canAdd()} title={full ? FULL_TOOLTIP : undefined} aria-keyshortcuts="N" onClick={() => editor.openAdd()}>
                <Plus aria-hidden="true" size={14} />
                Add {info.singular}
              </button>
            </>
          )}
        </div>
      </header>

      <div role="tablist" aria-label="Dictionary sections" className="dictionary-tabs">
        {SECTIONS.map((section, i) => {
          const c = counts[i]!;
          return (
            <button
              key={section}
              ref={(b) => {
                tabs.current[i] = b;
              }}
              type="button"
              role="tab"
              id={`dictionary-tab-${section}`}
              aria-selected={s.tab === section}
              aria-controls="dictionary-panel"
              tabIndex={s.tab === section ? 0 : -1}
              onClick={() => editor.setTab(section)}
              onKeyDown={(e) => onTabKey(e, i)}
            >
              {SECTION_INFO[section].name}
              <span className="dictionary-count">{c.count}</span>
              {c.off > 0 && <span className="dictionary-off">{c.off} off</span>}
            </button>
          );
        })}
      </div>

      <div role="tabpanel" id="dictionary-panel" aria-labelledby={`dictionary-tab-${s.tab}`} className="dictionary-panel">
        {s.conflict !== null && <ConflictBanner editor={editor} s={s} />}
        {s.error !== null && s.conflict === null && (
          <div role="alert" className="dictionary-banner">
            <p>{s.error}</p>
            <button type="button" disabled={s.saving} onClick={() => editor.retry()}>
              Retry saving
            </button>
          </div>
        )}
        {s.capacityNotice !== null && (
          <p role="alert" className="dictionary-notice">
            {s.capacityNotice}
          </p>
        )}
        {s.loadFailed ? (
          <ProblemBox
            title="Saved vocabulary could not be loaded"
            detail="Editing now would save a list that was never read, replacing what is stored."
            keeps="Nothing has been changed or deleted. Your transcripts still use the entries already saved."
            onRetry={() => editor.load()}
          />
        ) : s.rows === null ? (
          <p className="dictionary-loading">Loading…</p>
        ) : (
          <Section editor={editor} s={s} />
        )}
      </div>

      <footer className="dictionary-foot">Changes apply to your next dictation. Press N to add, / to search, {platformWords.primaryKey} Z to undo a delete.</footer>

      {s.lastDelete !== null && (
        <div className="dictionary-toast" role="status">
          <span>Deleted “{s.lastDelete.label}”</span>
          <button type="button" onClick={() => editor.undo()}>
            Undo
          </button>
        </div>
      )}
      {s.add !== null && <AddDialog editor={editor} s={s} />}
      {s.review !== null && <ReviewDialog editor={editor} s={s} />}
    </div>
  );
}

function ConflictBanner({ editor, s }: { editor: DictionaryEditor; s: EditorState }) {
  const shown = !s.loading && !s.loadFailed && s.rows !== null;
  return (
    <div role="alert" className="dictionary-banner dictionary-conflict">
      <p>
        The saved dictionary changed while you were editing. Your last change was not saved, and your unsaved changes are kept for review.{' '}
        {shown ? 'The current version is shown.' : 'The current version has not loaded yet.'}
      </p>
      <div className="dictionary-actions">
        <button type="button" disabled={!shown} onClick={() => editor.openReview()}>
          Review unsaved changes
        </button>
        <button type="button" onClick={() => editor.discardConflict()}>
          Discard unsaved changes
        </button>
      </div>
    </div>
  );
}

function Section({ editor, s }: { editor: DictionaryEditor; s: EditorState }) {
  const section = s.tab;
  const searching = s.search.trim() !== '';
  const explainer = EXPLAINERS[section];
  if (section === 'snippets') {
    return (
      <>
        <SnippetList editor={editor} s={s} explainer={explainer} />
        {searching && visibleRows(s, section).length === 0 && <NoMatch editor={editor} s={s} />}
      </>
    );
  }
  const all = s.rows![section];
  const rows = visibleRows(s, section);
  return (
    <>
      <p className="dictionary-explainer">
        <b>{explainer[0]}</b>
        {explainer[1]}
      </p>
      {section === 'words' && <CapacityMeter s={s} />}
      {all.length === 0 && !searching ? (
        <div className="dictionary-empty">
          <h2>Nothing here yet</h2>
          <p>{EMPTY_LEAD[section]}</p>
          <button type="button" disabled={!editor.canAdd()} onClick={() => editor.openAdd()}>
            Add your first {SECTION_INFO[section].singular}
          </button>
        </div>
      ) : rows.length === 0 ? (
        <NoMatch editor={editor} s={s} />
      ) : (
        <ul className="dictionary-rows" aria-label={SECTION_INFO[section].name}>
          {rows.map((row) => {
            const n = all.findIndex((r) => r.key === row.key) + 1;
            return section === 'words' ? (
              <WordRow key={row.key} editor={editor} s={s} row={row as Row<VocabularyHint>} n={n} />
            ) : (
              <CorrectionRow key={row.key} editor={editor} s={s} row={row as Row<VocabularyCorrection>} n={n} />
            );
          })}
        </ul>
      )}
      {section === 'words' && all.length > 0 && (
        <button type="button" className="dictionary-add-another" aria-label="Add another word" disabled={!editor.canAdd()} onClick={() => editor.openAdd('words')}>
          <Plus aria-hidden="true" size={14} />
          Add word
        </button>
      )}
    </>
  );
}

export function NoMatch({ editor, s }: { editor: DictionaryEditor; s: EditorState }) {
  const others = tabCounts(s).filter((c) => c.section !== s.tab && c.count > 0);
  if (others.length === 0) return <p className="dictionary-nomatch">Nothing matches “{s.search}”.</p>;
  return (
    <p className="dictionary-nomatch">
      Nothing matches “{s.search}” here.{' '}
      {others.map((c) => (
        <button key={c.section} type="button" className="dictionary-link" onClick={() => editor.setTab(c.section)}>
          {c.count} in {SECTION_INFO[c.section].name}
        </button>
      ))}
    </p>
  );
}

function CapacityMeter({ s }: { s: EditorState }) {
  const c = wordCapacity(s.rows!.words.map((r) => r.entry));
  return (
    <div className="dictionary-meter" data-state={c.state}>
      <span>{c.label}</span>
      <span className="dictionary-bar" role="meter" aria-label="Active words" aria-valuemin={0} aria-valuemax={128} aria-valuenow={c.active}>
        <span style={{ inlineSize: `${c.fraction * 100}%` }} />
      </span>
      {c.alert !== null && <p role="alert">{c.alert}</p>}
      {c.note !== null && <p>{c.note}</p>}
    </div>
  );
}

// A row's field: leaving it saves at once; Escape (and Enter in the first field) ends the edit. A
// stored text that draws as nothing (U+FEFF among white space, which no one types) starts the field
// empty, so that what is typed replaces it instead of following invisible characters; until
// something is typed the entry is unchanged.
export function EditField({ editor, label, value, invalid, first, onType, describedBy }: { editor: DictionaryEditor; label: string; value: string; invalid: boolean; first: boolean; onType: (v: string) => void; describedBy?: string }) {
  return (
    <input
      aria-label={label}
      value={invisibleOnly(value) && value.includes('\uFEFF') ? '' : value}
      autoFocus={first}
      aria-invalid={invalid}
      aria-describedby={describedBy}
      onChange={(e) => onType(e.target.value)}
      onBlur={() => editor.commit()}
      onKeyDown={(e) => {
        if (e.key === 'Escape' || (first && e.key === 'Enter')) {
          e.preventDefault();
          e.stopPropagation();
          editor.endEdit();
        }
      }}
    />
  );
}

function WordRow({ editor, s, row, n }: { editor: DictionaryEditor; s: EditorState; row: Row<VocabularyHint>; n: number }) {
  const editing = s.editing === row.key;
  const locked = !editor.canEdit();
  const others = s.rows!.words.filter((r) => r.key !== row.key).map((r) => r.entry);
  const problem = editing ? validate('words', row.entry, others) : null;
  const toggleEdit = () => (editing ? editor.endEdit() : editor.startEdit(row.key));
  const problemId = `problem-${row.key}`;
  return (
    <li
      className="dictionary-row"
      data-off={row.entry.enabled ? undefined : 'true'}
      data-invisible={invisibleOnly(row.entry.text) ? 'true' : undefined}
      onContextMenu={(e) =>
        onRowMenu(editor, e, () =>
          rowMenu({ editing, onEdit: toggleEdit, enabled: row.entry.enabled, onToggle: () => editor.toggle('words', row.key), copy: row.entry.text, onDelete: () => editor.delete('words', row.key) }),
        )
      }
    >
      <div className="dictionary-values">
        {editing ? (
          <EditField editor={editor} label="Word or phrase" value={row.entry.text} invalid={problem !== null} first onType={(v) => editor.type('words', row.key, { text: v })} describedBy={problemId} />
        ) : (
          <StoredText text={row.entry.text}>
            <span className="dictionary-word" dir="auto">
              {row.entry.text}
            </span>
          </StoredText>
        )}
        {problem !== null && (
          <p id={problemId} className="dictionary-problem">
            {problem}
          </p>
        )}
      </div>
      <ToggleSwitch label={`Use word ${n}`} checked={row.entry.enabled} disabled={locked} onChange={() => editor.toggle('words', row.key)} />
      <RowButtons editor={editor} editing={editing} locked={locked} label={`word ${n}`} onEdit={toggleEdit} onDelete={() => editor.delete('words', row.key)} />
    </li>
  );
}

function CorrectionRow({ editor, s, row, n }: { editor: DictionaryEditor; s: EditorState; row: Row<VocabularyCorrection>; n: number }) {
  const editing = s.editing === row.key;
  const locked = !editor.canEdit();
  const others = s.rows!.corrections.filter((r) => r.key !== row.key).map((r) => r.entry);
  const problem = editing ? validate('corrections', row.entry, others) : null;
  const toggleEdit = () => (editing ? editor.endEdit() : editor.startEdit(row.key));
  const problemId = `problem-${row.key}`;
  const copy = [row.entry.from, row.entry.to].filter((t) => t !== '').join(' → ');
  return (
    <li
      className="dictionary-row"
      data-off={row.entry.enabled ? undefined : 'true'}
      data-invisible={invisibleOnly(row.entry.from) || invisibleOnly(row.entry.to) ? 'true' : undefined}
      onContextMenu={(e) =>
        onRowMenu(editor, e, () =>
          rowMenu({ editing, onEdit: toggleEdit, enabled: row.entry.enabled, onToggle: () => editor.toggle('corrections', row.key), copy, onDelete: () => editor.delete('corrections', row.key) }),
        )
      }
    >
      <ToggleSwitch label={`Use correction ${n}`} checked={row.entry.enabled} disabled={locked} onChange={() => editor.toggle('corrections', row.key)} />
      <div className="dictionary-pair">
        <Labelled label="When I hear">
          {editing ? (
            <EditField editor={editor} label="When I hear" value={row.entry.from} invalid={problem !== null} first onType={(v) => editor.type('corrections', row.key, { from: v })} describedBy={problemId} />
          ) : (
            <StoredText text={row.entry.from}>
              <span dir="auto">{row.entry.from}</span>
            </StoredText>
          )}
        </Labelled>
        <ArrowRight aria-hidden="true" size={14} className="dictionary-arrow" />
        <Labelled label={row.entry.enabled ? 'Write' : 'Write · off'}>
          {editing ? (
            <EditField editor={editor} label="Write" value={row.entry.to} invalid={problem !== null} first={false} onType={(v) => editor.type('corrections', row.key, { to: v })} describedBy={problemId} />
          ) : (
            <StoredText text={row.entry.to}>
              <span dir="auto">{row.entry.to}</span>
            </StoredText>
          )}
        </Labelled>
        {problem !== null && (
          <p id={problemId} className="dictionary-problem">
            {problem}
          </p>
        )}
      </div>
      <RowButtons editor={editor} editing={editing} locked={locked} label={`correction ${n}`} onEdit={toggleEdit} onDelete={() => editor.delete('corrections', row.key)} />
    </li>
  );
}

function RowButtons({ editing, locked, label, onEdit, onDelete }: { editor: DictionaryEditor; editing: boolean; locked: boolean; label: string; onEdit: () => void; onDelete: () => void }) {
  return (
    <span className="dictionary-row-buttons">
      <button type="button" className="ui-icon-button" aria-label={editing ? 'Finish editing' : `Edit ${label}`} title={editing ? 'Finish editing' : 'Edit'} disabled={locked} onMouseDown={(e) => e.preventDefault()} onClick={onEdit}>
        <Pencil aria-hidden="true" size={14} />
      </button>
      <button type="button" className="ui-icon-button" aria-label={`Delete ${label}`} title="Delete" disabled={locked} onClick={onDelete}>
        <Trash2 aria-hidden="true" size={14} />
      </button>
    </span>
  );
}

const ADD_FIELDS: { readonly [S in Section]: [{ label: string; placeholder: string }, { label: string; placeholder: string } | null] } = {
  words: [{ label: 'Word or phrase', placeholder: 'A name or term, e.g. Kubernetes' }, null],
  corrections: [
    { label: 'When I hear', placeholder: 'tail scale' },
    { label: 'Write', placeholder: 'Tailscale' },
  ],
  snippets: [
    { label: 'When I say', placeholder: 'my address' },
    { label: 'Insert exactly', placeholder: '221 Harbour Lane\nFlat 4\nPortsmouth PO1 2AB' },
  ],
};

function AddDialog({ editor, s }: { editor: DictionaryEditor; s: EditorState }) {
  const add = s.add!;
  const [first, second] = ADD_FIELDS[add.section];
  const candidate = editor.addCandidate();
  const problem = candidate?.problem ?? null;
  const shown = candidate?.shown === true ? problem : null;
  const problemId = useId();
  const invalid = (field: 'first' | 'second') => shown?.field === field;
  const explainer = EXPLAINERS[add.section];
  return (
    <ModalDialog title={`Add a ${SECTION_INFO[add.section].singular}`} onClose={() => editor.closeAdd()}>
      <form
        className="dictionary-form"
        onSubmit={(e) => {
          e.preventDefault();
          editor.confirmAdd();
        }}
        onKeyDown={(e) => {
          // Enter in a field while Add is disabled submits nothing; it is an attempt all the same,
          // and shows what is missing.
          if (e.key === 'Enter' && e.target instanceof HTMLInputElement && problem !== null) {
            e.preventDefault();
            editor.confirmAdd();
          }
        }}
      >
        <label>
          {first.label}
          <input value={add.first} placeholder={first.placeholder} onChange={(e) => editor.setAdd('first', e.target.value)} aria-invalid={invalid('first')} aria-describedby={invalid('first') ? problemId : undefined} />
        </label>
        {second !== null &&
          (add.section === 'snippets' ? (
            <SnippetTextField rows={3} value={add.second} placeholder={second.placeholder} onChange={(v) => editor.setAdd('second', v)} invalid={invalid('second')} describedBy={invalid('second') ? problemId : undefined} />
          ) : (
            <label>
              {second.label}
              <input value={add.second} placeholder={second.placeholder} onChange={(e) => editor.setAdd('second', e.target.value)} aria-invalid={invalid('second')} aria-describedby={invalid('second') ? problemId : undefined} />
            </label>
          ))}
        <ProblemLine id={problemId} problem={shown?.message ?? null} />
        <p className="dictionary-explainer">
          {explainer[0]}
          {explainer[1]}
        </p>
        <div className="dictionary-actions">
          <button type="button" onClick={() => editor.closeAdd()}>
            Cancel
          </button>
          <button type="submit" className="dictionary-primary" disabled={problem !== null}>
            Add
          </button>
        </div>
      </form>
    </ModalDialog>
  );
}

function ReviewDialog({ editor, s }: { editor: DictionaryEditor; s: EditorState }) {
  const review = s.review!;
  return (
    <ModalDialog title="Review unsaved dictionary changes" onClose={() => editor.closeReview()} className="dictionary-review">
      <p>{review.changes.length === 0 ? 'Your changes are already present in the saved dictionary.' : 'Only the entries below will change. Other saved entries are kept.'}</p>
      <ul className="dictionary-review-list">
        {review.changes.map((c, i) => (
          <li key={i}>
            <b>{c.label}</b>
            <span>Saved: {reviewText(c.section, c.saved)}</span>
            <span>Your change: {reviewText(c.section, c.mine)}</span>
            {c.conflict && (
              <>
                <span className="dictionary-problem">Both copies changed this entry.</span>
                <select aria-label={`Resolve ${c.label}`} value={review.choices[i]} onChange={(e) => editor.choose(i, e.target.value as 'none' | 'saved' | 'mine')}>
                    <option value="none">Choose which version to keep</option>
                    <option value="saved">Keep saved entry</option>
                    <option value="mine">Use my change</option>
                  </select>
              </>
            )}
          </li>
        ))}
      </ul>
      <div className="dictionary-actions">
        <button type="button" onClick={() => editor.closeReview()}>
          Cancel
        </button>
        <button type="button" className="dictionary-primary" disabled={!editor.canApply()} onClick={() => editor.applyReview()}>
          Apply reviewed changes
        </button>
      </div>
    </ModalDialog>
  );
}
