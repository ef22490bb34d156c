import { useEffect, useRef, useState } from 'react';
import { defaultFormatting, modesApi } from '../bridge/modes';
import { systemClock } from '../core/clock';
import { nativeLink } from '../core/link';
import { localDateTime } from '../setup/labels';
import { ModalDialog } from '../ui/ModalDialog';
import { DoneRow } from './Parts';
import { emptyPreviewContext, MAX_PROMPT_VERSIONS, type ModeProfile, type PromptVersion } from './catalog';
import {
  DRAFT_VERSION_ID,
  READ_FAILED,
  readPreview,
  readSamples,
  runComparison,
  SAMPLE_COUNTS,
  statusLine,
  taskProfile,
  taskQueue,
  versionLabel,
  versionList,
  type Sample,
} from './comparison';
import { summarise, type ScoredResult } from './scoring';

export interface CompareDialogProps {
  profile: ModeProfile;
  onClose(): void;
  onAdopt(version: PromptVersion): void;
  onSave(version: PromptVersion): void;
}

// Runs prompt versions over the user's newest saved transcripts and scores each result.
export function CompareDialog({ profile, onClose, onAdopt, onSave }: CompareDialogProps) {
  const versions = versionList(profile);
  const [selected, setSelected] = useState<string[]>(versions.slice(0, 2).map((v) => v.id));
  const [count, setCount] = useState(5);
  const [saved, setSaved] = useState<Sample[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [results, setResults] = useState<ScoredResult[]>([]);
  const [pending, setPending] = useState(0);
  const [running, setRunning] = useState(false);
  const [name, setName] = useState('');
  const [openSample, setOpenSample] = useState<string | null>(null);
  const closed = useRef(false);

  useEffect(() => {
    closed.current = false;
    nativeLink.invoke('saved_attempts', {}).then(
      (answer) => {
        if (closed.current) return;
        try {
          setSaved(readSamples(answer));
        } catch {
          setSaved([]);
          setError(READ_FAILED);
        }
      },
      () => {
        if (closed.current) return;
        setSaved([]);
        setError(READ_FAILED);
      },
    );
    return () => {
      closed.current = true;
    };
  }, []);

  const samples = (saved ?? []).slice(0, count);
  const chosen = versions.filter((v) => selected.includes(v.id));

  const run = async () => {
    const tasks = taskQueue(chosen, samples);
    setError(null);
    setResults([]);
    setPending(tasks.length);
    setRunning(true);
    const collected: ScoredResult[] = [];
    await runComparison(tasks, {
      send: async (task) =>
        readPreview(await modesApi.preview(taskProfile(profile, task.version), task.sample.rawText, emptyPreviewContext(), task.sample.jobId)),
      result: (r) => collected.push(r),
      failure: (message) => setError(message),
      done: () => {
        setResults([...collected]);
        setPending((n) => n - 1);
      },
      closed: () => closed.current,
      clock: systemClock,
    });
    if (!closed.current) {
      setPending(0);
      setRunning(false);
    }
  };

  const saveVersion = () => {
    const version: PromptVersion = {
      id: crypto.randomUUID(),
      name: name.trim(),
      instructions: profile.instructions,
      formatting: profile.formatting ?? { ...defaultFormatting },
      fast_processing: profile.fast_processing ?? false,
      created_at_ms: Date.now(),
    };
    onSave(version);
    setSelected((s) => [...s, version.id]);
    setName('');
  };

  const rows = summarise(
    versions.map((v) => v.id),
    results,
  );
  const versionName = (id: string) => versions.find((v) => v.id === id)?.name ?? id;
  const bySample = samples.filter((s) => results.some((r) => r.jobId === s.jobId));

  return (
    <ModalDialog title="Compare prompt versions" onClose={onClose} className="modes-dialog wide">
      <fieldset className="modes-fieldset" disabled={running}>
        <legend>Versions</legend>
        {versions.map((v) => (
          <label key={v.id} className="modes-check">
            <input
              type="checkbox"
              checked={selected.includes(v.id)}
              onChange={(e) => setSelected((s) => (e.target.checked ? [...s, v.id] : s.filter((id) => id !== v.id)))}
            />{' '}
            {versionLabel(v)}
          </label>
        ))}
        <label className="modes-field">
          Dictations to test
          <select aria-label="Dictations to test" value={count} onChange={(e) => setCount(Number(e.target.value))}>
            {SAMPLE_COUNTS.map((n) => (
              <option key={n} value={n}>
                Last {n}
              </option>
            ))}
          </select>
        </label>
      </fieldset>
      <p role="status">{saved === null ? 'Reading your saved transcripts…' : statusLine(samples.length, saved.length, chosen.length)}</p>
      <button type="button" className="primary" disabled={running || chosen.length === 0 || samples.length === 0} onClick={() => void run()}>
        {running ? `Running… ${results.length} of ${results.length + pending}` : 'Run comparison'}
      </button>
      {error !== null && (
        <p role="alert" className="modes-error">
          {error}
        </p>
      )}
      {rows.length > 0 && (
        <>
          <table className="modes-table">
            <thead>
              <tr>
                <th>Version</th>
                <th>Typical</th>
                <th>Words lost</th>
                <th>Dropped</th>
                <th>Fillers left</th>
                <th aria-label="Actions" />
              </tr>
            </thead>
            <tbody>
              {rows.map((row) => {
                const version = versions.find((v) => v.id === row.versionId);
                return (
                  <tr key={row.versionId}>
                    <td>
                      {versionName(row.versionId)} {row.edits} edits
                    </td>
                    <td>{(row.typicalMs / 1000).toFixed(2)} s</td>
                    <td>{(row.wordsLost * 100).toFixed(1)}%</td>
                    <td>
                      {row.dropped}
                      {row.language !== 0 ? ` · ${row.language} language` : ''}
                    </td>
                    <td>{row.fillersLeft}</td>
                    <td>
                      {version !== undefined && version.id !== DRAFT_VERSION_ID && (
                        <button type="button" onClick={() => onAdopt(version)}>
                          Use this version
                        </button>
                      )}
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
          <p className="modes-hint">
            Words lost counts meaningful words from the transcript that the result does not have; some of that is filler removal doing its job. Dropped counts results that lost a question or most of their
            last sentence. Fillers left counts “um” and repeated words still in the result.
          </p>
          {bySample.map((s) => {
            const own = results.filter((r) => r.jobId === s.jobId);
            return (
              <details key={s.jobId} open={openSample === s.jobId} onToggle={(e) => e.currentTarget.open ? setOpenSample(s.jobId) : openSample === s.jobId && setOpenSample(null)}>
                <summary>
                  {localDateTime(s.createdAtMs)} {(own[0]?.input ?? s.rawText).slice(0, 60)}…
                </summary>
                <p dir="auto">{own[0]?.input ?? s.rawText}</p>
                {own.map((r) => (
                  <div key={r.versionId} className="modes-compare-result">
                    <b>
                      {versionName(r.versionId)} · {(r.ms / 1000).toFixed(2)} s · {Math.round(r.score.lost * 100)}% lost
                      {r.score.lostQuestion ? ' · lost a question' : ''}
                      {r.score.lostEnding ? ' · lost the ending' : ''}
                    </b>
                    <p dir="auto">{r.text}</p>
                  </div>
                ))}
              </details>
            );
          })}
        </>
      )}
      <form
        className="modes-form"
        onSubmit={(e) => {
          e.preventDefault();
          if (name.trim() !== '' && (profile.prompt_versions?.length ?? 0) < MAX_PROMPT_VERSIONS) saveVersion();
        }}
      >
        <label className="modes-field">
          Save the current draft as a version
          <input type="text" maxLength={80} placeholder="Keeps every question" value={name} onChange={(e) => setName(e.target.value)} />
        </label>
        <button type="submit" disabled={name.trim() === '' || (profile.prompt_versions?.length ?? 0) >= MAX_PROMPT_VERSIONS}>
          Save version
        </button>
      </form>
      <DoneRow onClose={onClose} />
    </ModalDialog>
  );
}
