import { useEffect, useRef, useState } from 'react';
import { modesApi } from '../bridge/modes';
import { nativeLink } from '../core/link';
import { localDateTime } from '../setup/labels';
import { emptyPreviewContext, secondsText, type ModeProfile } from './catalog';
import { readPreview, readSamples, type PreviewAnswer, type Sample } from './comparison';

export const DEFAULT_SAMPLE = 'I need these things from the shop apples milk and bread new paragraph let’s meet Tuesday actually Thursday at three';

interface Shown {
  answer: PreviewAnswer;
  // What produced it, to tell when the draft or the sample moved on.
  key: string;
}

// "Try this mode": a preview of the draft profile on a sample. Each run takes a new generation;
// only the newest may set the result, the error or the running flag, and unmounting invalidates
// every run, so a slow earlier answer never replaces a later one.
export function TryMode({ profile, ready, disabled }: { profile: ModeProfile; ready: boolean; disabled: boolean }) {
  const [sample, setSample] = useState(DEFAULT_SAMPLE);
  const [selected, setSelected] = useState('');
  const [saved, setSaved] = useState<Sample[] | null>(null);
  const [chosenJob, setChosenJob] = useState('');
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [shown, setShown] = useState<Shown | null>(null);
  const generation = useRef(0);
  useEffect(() => () => void (generation.current += 1), []);

  const key = JSON.stringify([profile, sample, selected, chosenJob]);
  const cloud = profile.text_model !== null && profile.text_model.provider !== 'local' && profile.kind !== 'regular';
  const blocked = running || !ready || sample.trim() === '' || (profile.kind === 'command' && selected.trim() === '') || disabled;

  const choose = async () => {
    setError(null);
    try {
      const samples = readSamples(await nativeLink.invoke('saved_attempts', {})).slice(0, 20);
      if (samples.length === 0) setError('No completed transcripts are available yet. Paste a sample below.');
      setSaved(samples);
    } catch {
      setError('Saved transcripts could not be loaded. You can paste a sample below.');
    }
  };

  const run = async () => {
    const mine = ++generation.current;
    const runKey = key;
    setRunning(true);
    setError(null);
    try {
      const answer = readPreview(await modesApi.preview(profile, sample, emptyPreviewContext(selected), chosenJob === '' ? null : chosenJob));
      if (mine === generation.current) setShown({ answer, key: runKey });
    } catch (e) {
      if (mine === generation.current) setError(e instanceof Error ? e.message : String(e));
    } finally {
      if (mine === generation.current) setRunning(false);
    }
  };

  return (
    <details className="modes-try">
      <summary>
        <b>Try this mode</b> <span>Compare a sample before saving</span>
      </summary>
      <div className="modes-try-body">
        <button type="button" onClick={() => void choose()} disabled={disabled}>
          Choose a saved transcript
        </button>
        {saved !== null && saved.length > 0 && (
          <label className="modes-field">
            Sample source
            <select
              aria-label="Sample source"
              value={chosenJob}
              onChange={(e) => {
                setChosenJob(e.target.value);
                const s = saved.find((x) => x.jobId === e.target.value);
                if (s !== undefined) setSample(s.rawText);
              }}
            >
              <option value="">Editable sample</option>
              {saved.map((s) => (
                <option key={s.jobId} value={s.jobId}>
                  {localDateTime(s.createdAtMs)} · {s.rawText.slice(0, 65)}
                </option>
              ))}
            </select>
          </label>
        )}
        <label className="modes-field">
          Dictated text
          <textarea
            rows={4}
            maxLength={20000}
            dir="auto"
            value={sample}
            onChange={(e) => {
              setSample(e.target.value);
              setChosenJob('');
            }}
          />
        </label>
        {profile.context.selected_text && (
          <label className="modes-field">
            Selected text
            <textarea rows={2} dir="auto" value={selected} onChange={(e) => setSelected(e.target.value)} />
          </label>
        )}
        <p className="modes-hint">
          Uses this draft’s settings and selected model. {cloud ? 'This sends the sample to your cloud text provider.' : ''} Application and clipboard context are empty in this preview.
        </p>
        <button type="button" disabled={blocked} onClick={() => void run()}>
          {running ? 'Processing sample…' : 'Preview result'}
        </button>
        {error !== null && (
          <p role="alert" className="modes-error">
            {error}
          </p>
        )}
        {shown !== null && (
          <div className="modes-try-result" aria-label="Preview result">
            <div>
              <b>Original</b>
              <p dir="auto">{shown.answer.input_text}</p>
            </div>
            <div>
              <b>Result · {secondsText(shown.answer.ms)} s</b>
              <p dir="auto">{shown.answer.text}</p>
            </div>
            {shown.key !== key && <p className="modes-hint">Settings or sample changed. Preview again to compare the current draft.</p>}
          </div>
        )}
      </div>
    </details>
  );
}
