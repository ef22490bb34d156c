import { useEffect, useMemo, useRef } from 'react';
import { polishNotice, type ModeContext } from '../bridge/modes';
import { localDateTime } from '../setup/labels';
import { useStore } from '../ui/use-store';
import { ContextConsentNote } from './ContextConsentNote';
import {
  attemptsNewestFirst,
  canSend,
  chosenProfile,
  COPY_UNAVAILABLE,
  hasPending,
  modelAttemptLine,
  modelLine,
  processingLine,
  ProcessingPanelModel,
  profileLine,
} from './processing';
import './modes.css';

// Runs a mode on a saved transcript after the fact and lists every processing attempt of the job.
export function ModeProcessingPanel({ jobId, onChanged }: { jobId: string; onChanged: () => void }) {
  const changed = useRef(onChanged);
  changed.current = onChanged;
  const model = useMemo(() => new ProcessingPanelModel(() => changed.current()), []);
  const state = useStore(model);

  useEffect(() => {
    model.open(jobId);
    return () => model.close();
  }, [model, jobId]);

  const profile = chosenProfile(state);
  const pending = hasPending(state);
  const locked = state.busy || pending;
  const field = (key: keyof ModeContext, label: string, rows: number) => (
    <label className="modes-field">
      {label}
      <textarea rows={rows} dir="auto" disabled={locked} value={state.context[key]} onChange={(e) => model.editContext(key, e.target.value)} />
    </label>
  );

  return (
    <details className="modes-processing" open={pending || undefined}>
      <summary>Process with a mode</summary>
      {state.settings !== null && profile !== null && (
        <div className="modes-processing-body">
          <label className="modes-field">
            Processing mode
            <select aria-label="Processing mode" value={profile.id} disabled={locked} onChange={(e) => model.choose(e.target.value)}>
              {state.settings.profiles.map((p) => (
                <option key={p.id} value={p.id}>
                  {p.name}
                </option>
              ))}
            </select>
          </label>
          <p className="modes-hint">{profileLine(profile)}</p>
          <ContextConsentNote profile={profile} />
          {profile.kind !== 'regular' && (
            <>
              {profile.context.selected_text && field('selected_text', profile.kind === 'command' ? 'Selected text to transform' : 'Selected text to use as context', 4)}
              {profile.context.application && field('application', 'Application context', 2)}
              {profile.context.clipboard && (
                <>
                  {field('clipboard', 'Clipboard context', 2)}
                  <button type="button" disabled={locked} onClick={() => void model.readClipboard(() => navigator.clipboard.readText())}>
                    Read clipboard
                  </button>
                </>
              )}
            </>
          )}
          <button type="button" className="primary" disabled={!canSend(state)} onClick={() => void model.send()}>
            {state.remembered !== null ? 'Retry same request' : 'Process saved transcript'}
          </button>
        </div>
      )}
      {pending && <p role="status">Processing… the original transcript remains available.</p>}
      {state.error !== null && (
        <p role="alert" className="modes-error">
          {state.error}
        </p>
      )}
      {attemptsNewestFirst(state.attempts).map((a) => {
        const line = processingLine(a);
        return (
          <section key={a.id} className="modes-attempt" aria-label={`${a.profile.name} result`}>
            <p className="modes-hint">
              {a.profile.name} · revision {a.profile.revision} · {localDateTime(a.created_at_ms)}
            </p>
            {a.state === 'succeeded' && (
              <>
                <p dir="auto">{a.text}</p>
                <button
                  type="button"
                  onClick={() =>
                    void navigator.clipboard.writeText(a.text).catch(() => model.fail(COPY_UNAVAILABLE))
                  }
                >
                  Copy result
                </button>
              </>
            )}
            {a.state === 'failed' && (
              <p role="alert" className="modes-error">
                {a.error}
              </p>
            )}
            <details>
              <summary>Processing details</summary>
              <p>
                {line ?? ''}
                {modelLine(a, (d) => polishNotice(d))}
              </p>
              <pre dir="auto">{a.profile.instructions}</pre>
              {a.model_attempts.map((m, i) => (
                <p key={i}>{modelAttemptLine(m)}</p>
              ))}
              <b>Input transcript</b>
              <p dir="auto">{a.input_text}</p>
              {Object.entries(a.context)
                .filter(([, v]) => v !== '')
                .map(([k, v]) => (
                  <p key={k}>
                    <b>{k.replaceAll('_', ' ')}</b> {v}
                  </p>
                ))}
            </details>
          </section>
        );
      })}
    </details>
  );
}
