// The left column of Home: saved dictations grouped by day, with search and filter chips. It
// renders the row records Home builds and calls back; it fetches nothing itself.
import { Check, Copy, Search, Sparkles } from 'lucide-react';
import { memo, useMemo, useRef, type KeyboardEvent, type MouseEvent } from 'react';
import { formatClock } from '../bridge/modes';
import { languageCode, languageLabel, textDirection } from '../ui/labels';
import { Keycaps } from '../ui/Marks';
import { Spinner } from '../ui/Spinner';
import { primaryShortcut } from '../platform/words';
import {
  dayGroups,
  emptyMessage,
  FILTER_LABELS,
  filterChips,
  needsAttention,
  pendingText,
  rowFailed,
  rowInterrupted,
  rowNotTranscribed,
  rowText,
  statusLine,
  timeOfDay,
  visibleRows,
  workingStatus,
  type HistoryFilter,
} from './history';
import type { RowRecord } from './rows';

export interface HistoryListProps {
  rows: readonly RowRecord[];
  selectedId: string | null;
  search: string;
  filter: HistoryFilter;
  loading: boolean;
  copiedId: string;
  copyMessage: string;
  freshId: string | null;
  searchRef: React.RefObject<HTMLInputElement | null>;
  onSelect(id: string): void;
  onSearch(text: string): void;
  onFilter(filter: HistoryFilter): void;
  onCopy(id: string, text: string): void;
  onRetry: ((row: RowRecord) => void) | null;
  onMenu(event: MouseEvent, row: RowRecord): void;
  onUndo(id: string): void;
}

interface RowProps {
  row: RowRecord;
  selected: boolean;
  tabbable: boolean;
  fresh: boolean;
  copied: boolean;
  onSelect(id: string): void;
  onCopy(id: string, text: string): void;
  onRetry: ((row: RowRecord) => void) | null;
  onMenu(event: MouseEvent, row: RowRecord): void;
  onUndo(id: string): void;
}

const Row = memo(function Row({ row, selected, tabbable, fresh, copied, onSelect, onCopy, onRetry, onMenu, onUndo }: RowProps) {
  const text = rowText(row);
  const failed = rowFailed(row);
  const interrupted = rowInterrupted(row);
  const time = timeOfDay(row.recording.createdAt);
  const clock = formatClock(row.recording.duration);
  const shown = text !== '' ? text : pendingText(row);
  const label =
    `${time}, ${clock}, ${languageLabel(row.recording.language)}. ${shown}` +
    (failed ? '. Transcription failed; audio saved' : '') +
    (interrupted ? '. Interrupted; partial audio kept' : '');
  const tab = tabbable ? 0 : -1;
  if (row.discard !== null) {
    return (
      <li className="home-row discarded">
        <button type="button" className="home-row-hit" data-row={row.recording.id} tabIndex={tab} aria-label={label} disabled>
          <p className="home-row-text pending">{shown}</p>
        </button>
        <div className="home-row-edge">
          <span>{time}</span>
          <span>{clock}</span>
        </div>
        <div className="home-row-status">
          {row.discard === 'undo' ? (
            <button type="button" className="link" tabIndex={tab} onClick={() => onUndo(row.recording.id)}>
              Undo
            </button>
          ) : (
            <span>Deleting…</span>
          )}
        </div>
      </li>
    );
  }
  const status = text !== '' ? statusLine(row, languageCode(row.recording.language)) : [];
  return (
    <li className={`home-row${selected ? ' current' : ''}${fresh ? ' fresh' : ''}`} onContextMenu={(e) => onMenu(e, row)}>
      <button
        type="button"
        className="home-row-hit"
        data-row={row.recording.id}
        tabIndex={tab}
        aria-label={label}
        aria-current={selected ? 'true' : undefined}
        onClick={() => onSelect(row.recording.id)}
      >
        <p className={text === '' ? 'home-row-text pending' : 'home-row-text'} dir={text !== '' ? textDirection(row.recording.language) : undefined}>
          {text === '' && row.working && <Spinner size={12} />}
          {shown}
        </p>
      </button>
      <div className="home-row-edge">
        <span>{time}</span>
        <span>{clock}</span>
        {text !== '' && (
          <button
            type="button"
            className="icon"
            tabIndex={-1}
            aria-label={`Copy the ${time} transcript`}
            title={row.mode.status === 'pending' ? 'Copy the original while polishing finishes' : 'Copy'}
            onClick={() => onCopy(row.recording.id, text)}
          >
            {copied ? <Check aria-hidden="true" size={14} /> : <Copy aria-hidden="true" size={14} />}
          </button>
        )}
      </div>
      <div className="home-row-status">
        {row.working && text !== '' && (
          <span>
            <Spinner size={12} /> {workingStatus(row)}
          </span>
        )}
        {!row.working && failed && (
          <span className="danger">
            {text !== '' ? 'Last attempt failed' : 'Failed'}
            {onRetry !== null && (
              <button type="button" className="link" tabIndex={-1} onClick={() => onRetry(row)}>
                Retry
              </button>
            )}
          </span>
        )}
        {!row.working && rowNotTranscribed(row) &&
          (onRetry !== null ? (
            <button type="button" className="link" tabIndex={-1} onClick={() => onRetry(row)}>
              Transcribe
            </button>
          ) : (
            <span>Not transcribed</span>
          ))}
        {interrupted && <span> Interrupted · partial audio kept</span>}
        {status.length > 0 && <span>{status.join(' · ')}</span>}
      </div>
    </li>
  );
});

export function HistoryList(props: HistoryListProps) {
  const { rows, filter, search } = props;
  const list = useRef<HTMLDivElement>(null);
  const visible = useMemo(() => visibleRows(rows, filter, search), [rows, filter, search]);
  const groups = useMemo(() => dayGroups(visible, Date.now()), [visible]);
  const chips = useMemo(() => filterChips(rows, filter), [rows, filter]);
  const attention = useMemo(() => rows.filter(needsAttention).length, [rows]);
  const tabbableId = visible.some((r) => r.recording.id === props.selectedId) ? props.selectedId : (visible[0]?.recording.id ?? null);
  const find = primaryShortcut('F');

  const onKeyDown = (event: KeyboardEvent) => {
    if (!['ArrowDown', 'ArrowUp', 'Home', 'End'].includes(event.key)) return;
    const buttons = [...(list.current?.querySelectorAll<HTMLButtonElement>('button.home-row-hit:not(:disabled)') ?? [])];
    if (buttons.length === 0) return;
    event.preventDefault();
    const at = buttons.findIndex((b) => b === document.activeElement);
    let next = 0;
    if (event.key === 'End') next = buttons.length - 1;
    else if (event.key === 'ArrowDown') next = at < 0 ? 0 : Math.min(buttons.length - 1, at + 1);
    else if (event.key === 'ArrowUp') next = at < 0 ? 0 : Math.max(0, at - 1);
    const target = buttons[next];
    if (target === undefined) return;
    target.focus();
    target.scrollIntoView({ block: 'nearest' });
    const id = target.dataset.row;
    if (id !== undefined) props.onSelect(id);
  };

  return (
    <section className="home-history" aria-label="History">
      <div className="home-search">
        <Search aria-hidden="true" size={16} />
        <label className="home-hidden" htmlFor="home-search">
          Search dictations
        </label>
        <input
          id="home-search"
          ref={props.searchRef}
          type="search"
          placeholder="Search everything you said"
          aria-keyshortcuts={find.aria}
          value={search}
          onChange={(e) => props.onSearch(e.target.value)}
        />
        <Keycaps keys={find.keys} />
      </div>
      {chips.length > 0 && (
        <div className="home-chips" role="group" aria-label="Filter">
          {chips.map((c) => (
            <button key={c} type="button" aria-pressed={c === filter} onClick={() => props.onFilter(c)}>
              {c === 'polished' && <Sparkles aria-hidden="true" size={12} />}
              {FILTER_LABELS[c]}
              {c === 'attention' && attention > 0 && <span className="home-count">{attention}</span>}
            </button>
          ))}
        </div>
      )}
      <div className="home-list" ref={list} onKeyDown={onKeyDown}>
        {rows.length === 0 && props.loading && <p className="home-empty">Restoring saved audio…</p>}
        {rows.length === 0 && !props.loading && (
          <div className="home-empty">
            <b>Your dictations will appear here</b>
            <p>Audio is saved before anything is transcribed, and stays here through a restart.</p>
          </div>
        )}
        {rows.length > 0 && visible.length === 0 && (
          <div className="home-empty">
            <b>Nothing here</b>
            <p>{emptyMessage(filter, search)}</p>
          </div>
        )}
        {groups.map((g) => (
          <section key={g.key} aria-label={g.label}>
            <h3 className="home-day">
              {g.label} <span>· {g.rows.length}</span>
            </h3>
            <ul>
              {g.rows.map((row) => (
                <Row
                  key={row.recording.id}
                  row={row}
                  selected={row.recording.id === props.selectedId}
                  tabbable={row.recording.id === tabbableId}
                  fresh={row.recording.id === props.freshId}
                  copied={row.recording.id === props.copiedId}
                  onSelect={props.onSelect}
                  onCopy={props.onCopy}
                  onRetry={props.onRetry}
                  onMenu={props.onMenu}
                  onUndo={props.onUndo}
                />
              ))}
            </ul>
          </section>
        ))}
      </div>
      <p className="home-hidden" role="status">
        {props.copyMessage}
      </p>
    </section>
  );
}
