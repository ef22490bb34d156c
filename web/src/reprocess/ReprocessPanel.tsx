// The collapsible panel at the top of Home that reprocesses saved dictations in batches: a plan of
// up to 32 recordings, the stored batches with their cost warning, items and versions, and the
// start, resume, cancel and delete of each. Planning, storing and running belong to the batch
// routes; this view only asks them, and pastes nothing. It polls the list once a second only while
// open, and drops answers that come back for an older load.
import { useCallback, useEffect, useId, useRef, useState } from 'react';
import { INVALID_RESPONSE } from '../bridge/api';
import { batchesApi } from '../bridge/batches';
import { refusalSentence } from '../bridge/host';
import { modesApi } from '../bridge/modes';
import { uploadSavedAudio } from '../bridge/upload';
import type { Attempt, Job } from '../jobs/job';
import type { RecordingRow } from '../session/recorder-view';
import { textModelName } from '../ui/labels';
import {
  cardActions,
  cardText,
  chosenProfile,
  cleanupProfiles,
  compareLabel,
  itemLine,
  profileLabel,
  planRequest,
  rawChoiceShown,
  rawChoices,
  readBatches,
  readModeCatalogue,
  recordingFacts,
  reviewDisabled,
  reviewLabel,
  selectionLocked,
  sourceLine,
  startDisabled,
  toggleSelection,
  type Batch,
  type ModeCatalogue,
  type Operation,
} from './model';
import './reprocess.css';

export const POLL_MS = 1000;

export interface ReprocessRow {
  recording: RecordingRow;
  successfulJob: Job | null;
}

export interface ReprocessPanelProps {
  rows: readonly ReprocessRow[];
  saved: ReadonlyMap<string, Attempt>;
  // The transcription part of the current settings, sent as the plan's options.
  options: unknown;
  exportAudio(id: string): Promise<Blob>;
}

const errorText = (error: unknown) => (error instanceof Error ? error.message : refusalSentence(error, 'The request failed.'));
const when = (ms: number) => new Date(ms).toLocaleString();

async function loadBatches(signal: AbortSignal | null): Promise<Batch[]> {
  const batches = readBatches(await batchesApi.list(signal));
  if (batches === null) throw new Error(INVALID_RESPONSE);
  return batches;
}

export function ReprocessPanel({ rows, saved, options, exportAudio }: ReprocessPanelProps) {
  const bodyId = useId();
  const [open, setOpen] = useState(false);
  const [selected, setSelected] = useState<string[]>([]);
  const [operation, setOperation] = useState<Operation>('transcribe');
  const [picked, setPicked] = useState<string | null>(null);
  const [choices, setChoices] = useState<ReadonlyMap<string, string>>(new Map());
  const [catalogue, setCatalogue] = useState<ModeCatalogue | null>(null);
  const [batches, setBatches] = useState<Batch[]>([]);
  const [busy, setBusy] = useState(false);
  // A failed poll's sentence gives way to the next good poll; an action's stays until the next action.
  const [error, setError] = useState<{ text: string; fromPoll: boolean } | null>(null);
  const [progress, setProgress] = useState<string | null>(null);
  const [acknowledged, setAcknowledged] = useState<ReadonlySet<string>>(new Set());
  const generation = useRef(0);

  // One load of the list; an answer for an older load is dropped.
  const reload = useCallback(async (fromPoll: boolean) => {
    const mine = ++generation.current;
    try {
      const list = await loadBatches(null);
      if (mine !== generation.current) return;
      setBatches(list);
      if (fromPoll) setError((e) => (e?.fromPoll ? null : e));
    } catch (e) {
      if (mine !== generation.current) return;
      if (fromPoll) setError({ text: errorText(e), fromPoll: true });
      else setError((now) => now ?? { text: errorText(e), fromPoll: false });
    }
  }, []);

  useEffect(() => {
    if (!open) return;
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const poll = async () => {
      await reload(true);
      if (live) timer = setTimeout(() => void poll(), POLL_MS);
    };
    void poll();
    return () => {
      live = false;
      clearTimeout(timer);
      generation.current++;
    };
  }, [open, reload]);

  useEffect(() => {
    if (!open) return;
    let live = true;
    modesApi.settings().then(
      (d) => {
        const read = readModeCatalogue(d);
        if (live && read !== null) setCatalogue(read);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [open]);

  const act = async (run: () => Promise<unknown>) => {
    setBusy(true);
    setError(null);
    try {
      await run();
    } catch (e) {
      setError({ text: errorText(e), fromPoll: false });
    } finally {
      await reload(false);
      setBusy(false);
    }
  };

  const rowById = new Map(rows.map((r) => [r.recording.id, r]));
  const profiles = cleanupProfiles(catalogue);
  const profile = chosenProfile(catalogue, picked);

  const plan = () =>
    act(async () => {
      if (operation === 'transcribe') {
        // A recording whose audio cannot be sent is still planned: the plan marks it unavailable.
        for (const id of selected) {
          const row = rowById.get(id);
          if (row === undefined) continue;
          await uploadSavedAudio(row.recording.metadata, () => exportAudio(id), setProgress).catch(() => {});
        }
      }
      await batchesApi.plan(planRequest({ id: crypto.randomUUID(), selected, operation, options, profile, choices, saved }));
    });

  return (
    <section className="reprocess" aria-label="Reprocessing">
      <button type="button" className="reprocess-toggle" aria-expanded={open} aria-controls={bodyId} onClick={() => setOpen((o) => !o)}>
        Reprocess saved recordings
      </button>
      {open && (
        <div id={bodyId} className="reprocess-body">
          <p className="reprocess-note">
            Select up to 32 items and review a plan. Each output is a separate version; historical results are never pasted automatically. Restarted
            batches wait for explicit resume.
          </p>
          <div className="reprocess-controls">
            <label>
              Operation{' '}
              <select aria-label="Reprocessing operation" value={operation} onChange={(e) => setOperation(e.target.value as Operation)}>
                <option value="transcribe">Transcribe saved audio</option>
                <option value="cleanup">Clean up saved raw text</option>
              </select>
            </label>
            {operation === 'cleanup' && (
              <label>
                Cleanup mode{' '}
                <select aria-label="Batch cleanup mode" value={profile?.id ?? ''} onChange={(e) => setPicked(e.target.value)}>
                  {profiles.map((p) => (
                    <option key={p.id} value={p.id}>
                      {profileLabel(p, textModelName)}
                    </option>
                  ))}
                </select>
              </label>
            )}
          </div>
          <ul className="reprocess-selection" role="group" aria-label="Batch selection">
            {rows.map(({ recording, successfulJob }) => {
              const ticked = selected.includes(recording.id);
              const attempt = saved.get(recording.id);
              return (
                <li key={recording.id}>
                  <label>
                    <input
                      type="checkbox"
                      aria-label={`Select recording ${recording.id}`}
                      checked={ticked}
                      disabled={selectionLocked(selected, recording.id)}
                      onChange={() => setSelected((s) => toggleSelection(s, recording.id))}
                    />
                    {when(recording.createdAt)}
                    {recordingFacts(successfulJob !== null, recording.bytes)}
                  </label>
                  {operation === 'cleanup' && ticked && (
                    <label className="reprocess-raw">
                      Raw version{' '}
                      <select
                        aria-label={`Raw version for recording ${recording.id}`}
                        value={rawChoiceShown(choices.get(recording.id), attempt)}
                        onChange={(e) => setChoices((c) => new Map(c).set(recording.id, e.target.value))}
                      >
                        {rawChoices(recording.id, attempt, batches).map((c) => (
                          <option key={c.value} value={c.value}>
                            {c.label}
                          </option>
                        ))}
                      </select>
                    </label>
                  )}
                </li>
              );
            })}
          </ul>
          <div className="reprocess-controls">
            <button type="button" disabled={reviewDisabled(busy, selected.length, operation, profile)} onClick={() => void plan()}>
              {reviewLabel(selected.length)}
            </button>
            {progress !== null && (
              <span role="status" className="reprocess-progress">
                {progress}
              </span>
            )}
          </div>
          {error !== null && (
            <p role="alert" className="reprocess-error">
              {error.text}
            </p>
          )}
          {batches.map((batch) => (
            <BatchCard
              key={batch.id}
              batch={batch}
              busy={busy}
              recordedAt={(id) => {
                const row = rowById.get(id);
                return row !== undefined ? when(row.recording.createdAt) : null;
              }}
              acknowledged={acknowledged.has(batch.id)}
              onAcknowledge={(on) =>
                setAcknowledged((a) => {
                  const next = new Set(a);
                  if (on) next.add(batch.id);
                  else next.delete(batch.id);
                  return next;
                })
              }
              onStart={() => void act(() => batchesApi.start(batch.id, acknowledged.has(batch.id)))}
              onCancel={() => void act(() => batchesApi.cancel(batch.id))}
              onDelete={() => void act(() => batchesApi.remove(batch.id))}
            />
          ))}
        </div>
      )}
    </section>
  );
}

interface BatchCardProps {
  batch: Batch;
  busy: boolean;
  recordedAt(recordingId: string): string | null;
  acknowledged: boolean;
  onAcknowledge(on: boolean): void;
  onStart(): void;
  onCancel(): void;
  onDelete(): void;
}

function BatchCard({ batch, busy, recordedAt, acknowledged, onAcknowledge, onStart, onCancel, onDelete }: BatchCardProps) {
  const t = cardText(batch);
  const actions = cardActions(batch);
  return (
    <section className="reprocess-card" aria-label={`Batch ${batch.id}`}>
      <h3>{t.heading}</h3>
      <p>{t.summary}</p>
      {t.fallback !== null && <p>{t.fallback}</p>}
      <p>{t.language}</p>
      {t.paid !== null && <p className="reprocess-paid">{t.paid}</p>}
      {t.reuse !== null && <p>{t.reuse}</p>}
      <div className="reprocess-controls">
        {actions.acknowledge && (
          <label>
            <input type="checkbox" checked={acknowledged} disabled={busy} onChange={(e) => onAcknowledge(e.target.checked)} /> I understand this batch may
            incur cloud charges
          </label>
        )}
        {actions.start !== null && (
          <button type="button" disabled={startDisabled(batch, busy, acknowledged)} onClick={onStart}>
            {actions.start}
          </button>
        )}
        {actions.cancel && (
          <button type="button" disabled={busy} onClick={onCancel}>
            Cancel batch
          </button>
        )}
        {actions.remove && (
          <button type="button" disabled={busy} onClick={onDelete}>
            Delete batch versions
          </button>
        )}
      </div>
      <ol className="reprocess-items">
        {batch.items.map((item, i) => (
          <li key={`${item.source.recording_id}-${i}`}>
            <span>{itemLine(item, recordedAt(item.source.recording_id))}</span>
            {(item.unavailable ?? item.error) !== null && <span className="reprocess-item-reason"> {item.unavailable ?? item.error}</span>}
            {item.version !== null && (
              <details>
                <summary>{compareLabel(item.version)}</summary>
                <p>{sourceLine(item)}</p>
                <h4>Earlier result</h4>
                <p dir="auto">{item.previous_text ?? 'No earlier text'}</p>
                <h4>Raw text retained in this version</h4>
                <p dir="auto">{item.version.raw_text}</p>
                <h4>New result</h4>
                <p dir="auto">{item.version.text}</p>
              </details>
            )}
          </li>
        ))}
      </ol>
    </section>
  );
}
