import { Check } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { PRODUCT_NAME } from '../bridge/product';
import { KeyChips } from '../shortcut/KeyChips';
import { compareWords } from './compare';
import type { GuideDictation } from './dictation';
import type { PracticeOutcome } from './navigation';
import { PracticeTracker } from './practice';
import { practiceSentence } from './sentences';

const WORKING: readonly string[] = ['requesting', 'capturing', 'saving', 'saved', 'queued', 'transcribing'];

export interface PracticeStepProps {
  dictation: GuideDictation;
  chord: string | null;
  toggle: boolean;
  // The recording shortcut is held down.
  held: boolean;
  engine: string;
  language: string;
  onOutcome: (outcome: PracticeOutcome, transcript: string | null) => void;
}

// One real dictation of a practice sentence, compared word by word with what came back.
export function PracticeStep({ dictation, chord, toggle, held, engine, language, onOutcome }: PracticeStepProps) {
  const [tracker] = useState(() => new PracticeTracker());
  const [index, setIndex] = useState(0);
  const [, setTick] = useState(0);
  const report = useRef(onOutcome);
  report.current = onOutcome;
  const { snapshot, transcript, problem } = dictation;

  useEffect(() => {
    const outcome = tracker.onSnapshot(snapshot, transcript, problem);
    setTick((t) => t + 1);
    if (outcome !== null) report.current(outcome, outcome === 'passed' ? transcript : null);
  }, [tracker, snapshot, transcript, problem]);

  const view = tracker.get();
  const mine = view.session !== null && snapshot.session_id === view.session;
  const phase = mine ? snapshot.state : 'idle';
  const working = WORKING.includes(phase);
  const sentence = practiceSentence(language, index);
  const live = held || phase === 'capturing';
  const comparison = view.result !== null ? compareWords(sentence, view.result) : null;
  const clear = () => {
    tracker.clear();
    setTick((t) => t + 1);
  };
  const lead =
    chord !== null
      ? toggle
        ? 'Press the shortcut and read the sentence out loud, then press it again.'
        : 'Hold the shortcut and read the sentence out loud, then let go.'
      : 'Start the recording below and read the sentence out loud.';
  const latest = dictation.levels[dictation.levels.length - 1] ?? 0;
  return (
    <>
      <p>{`${lead} Your words replace it. Transcribing with ${engine}.`}</p>
      <div className="guide-stage">
        {chord !== null ? (
          <>
            <KeyChips chord={chord} held={held} />
            <span>{held ? 'Got it — keep talking' : toggle ? 'Press to start' : 'Hold and speak'}</span>
          </>
        ) : (
          <span>Your shortcut settings could not be read. Use the button below instead.</span>
        )}
        <span className={live ? 'guide-badge live' : 'guide-badge'}>{live ? 'Live' : 'Ready'}</span>
      </div>
      <figure className="guide-prompt">
        <figcaption>{view.result !== null ? 'What you said' : 'Sentence to read aloud'}</figcaption>
        <p dir="auto" className="reading">
          {view.result ?? sentence}
        </p>
      </figure>
      <div className="guide-phase" role="status">
        {phase === 'requesting' && 'Opening the microphone…'}
        {phase === 'capturing' && (
          <>
            <span className="guide-ring" style={{ transform: `scale(${1 + latest})` }} aria-hidden="true" />
            Listening — your audio is already being written to disk.
            <span className="guide-levels" aria-hidden="true">
              {dictation.levels.map((l, i) => (
                <span key={i} style={{ height: `${Math.max(2, l * 22)}px` }} />
              ))}
            </span>
          </>
        )}
        {phase === 'saving' && 'Saving the recording…'}
        {phase === 'saved' && view.result === null && `Audio saved. Handing it to ${engine}…`}
        {(phase === 'queued' || phase === 'transcribing') && (
          <>
            {`Transcribing with ${engine}…`}
            <span className="guide-indeterminate" aria-hidden="true" />
          </>
        )}
        {view.result !== null && (
          <>
            <Check aria-hidden="true" size={16} />
            {`That is what ${PRODUCT_NAME} heard. It is on the clipboard too. When started from another app, ${PRODUCT_NAME} sends a paste there. You can always copy it from history.`}
          </>
        )}
      </div>
      {comparison !== null && (
        <div className="guide-compare">
          <p dir="auto" className="reading" aria-label="Word comparison">
            {comparison.words.map((w, i) => (
              <span key={i} className={`word ${w.status}`}>
                {w.word}{' '}
              </span>
            ))}
          </p>
          <p className="guide-muted">
            {`${comparison.matched} of ${comparison.expected} words from the prompt came back, ignoring punctuation and capitalisation. One sentence read once is not a measure of a model — judge it on your own dictation, and change model any time in Settings → Speech engine.`}
          </p>
        </div>
      )}
      <div className="guide-actions">
        {working ? (
          <button type="button" onClick={() => dictation.stop()}>
            Stop now
          </button>
        ) : (
          <button
            type="button"
            onClick={() => {
              clear();
              dictation.start();
            }}
          >
            {view.result !== null || view.failure !== null ? 'Try again' : 'Record without the shortcut'}
          </button>
        )}
        {!working && (view.result !== null || view.failure !== null) && (
          <button
            type="button"
            onClick={() => {
              setIndex((i) => i + 1);
              clear();
            }}
          >
            Different sentence
          </button>
        )}
        {!working && view.result === null && view.failure === null && problem !== null && (
          <button type="button" onClick={() => dictation.start()}>
            Retry
          </button>
        )}
      </div>
      {view.failure !== null ? (
        <p role="alert" className="guide-alert">{`${view.failure} Your audio was kept, so nothing was lost.`}</p>
      ) : view.result !== null ? null : problem !== null ? (
        <p role="alert" className="guide-alert">{problem}</p>
      ) : (
        dictation.note !== null && <p className="guide-muted">{dictation.note}</p>
      )}
    </>
  );
}
