// The right column of Home for the selected dictation: its versions, what was heard and what the
// mode made of it, copy, save, polish, cleanup and transcribing again, the player, and earlier
// attempts. Created afresh for each recording.
import { ArrowLeft, Check, Copy, Mic, MoreHorizontal, Sparkles, Command as CommandIcon } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent } from 'react';
import { isRecord } from '../bridge/api';
import { formatClock, modesApi, polishNotice, emptyContext } from '../bridge/modes';
import { systemClock } from '../core/clock';
import { jobErrorCode, rawText, type Job } from '../jobs/job';
import { openMenu, type MenuEntry } from '../pages/main/frame/menu';
import { isPrimaryChord, platformWords, primaryShortcut } from '../platform/words';
import { progressLabel } from '../session/progress';
import type { RecordingRow } from '../session/recorder-view';
import { clipboardCopy } from '../ui/clipboard';
import { downloadFile } from '../ui/download';
import { languageLabel, modelName, textDirection, textModelName } from '../ui/labels';
import { Keycaps, modeIcon } from '../ui/Marks';
import { ProblemBox } from '../ui/ProblemBox';
import { Spinner } from '../ui/Spinner';
import { JobCleanup, cleanupPending, type CleanupStatus } from './cleanup';
import { dayLabel, timeOfDay } from './history';
import type { ModeResult } from './mode-result';
import { Player } from './Player';
import { homeApi, type CleanupChoice } from './requests';
import { cleanedText, currentVersion, superProfile, transcriptVersions, type TranscriptVersion, type VersionId } from './versions';
import { wordDiff } from './word-diff';
import { countWords } from '../text/words';
import { wordLabel } from './word-labels';
import { ModeProcessingPanel } from '../modes/ModeProcessingPanel';

export interface SuperChoice {
  id: string;
  name: string;
  kind: string;
  revision: number;
}

export interface ReaderProps {
  recording: RecordingRow;
  job: Job | null;
  history: readonly Job[];
  mode: ModeResult;
  working: boolean;
  uploadProgress: string | null;
  attempted: boolean;
  error: string | null;
  unavailableReason: string | null;
  capabilityIssue: string | null;
  profiles: readonly SuperChoice[];
  view: VersionId;
  setView(view: VersionId): void;
  playRequested: boolean;
  narrow: boolean;
  transcribe: (() => void) | null;
  jobChanged(job: Job): void;
  saveAudio(): void;
  loadAudio(): Promise<Blob>;
  reloadMode(): void;
  openModelSettings(): void;
  back(): void;
  played(): void;
}

function icon(v: TranscriptVersion) {
  if (v.icon === 'sparkle') return <Sparkles aria-hidden="true" size={14} />;
  if (v.icon === 'command') return <CommandIcon aria-hidden="true" size={14} />;
  if (v.icon === 'microphone') return <Mic aria-hidden="true" size={14} />;
  return null;
}

function saveText(recordingId: string, versionId: string, text: string): void {
  downloadFile(text, `pellwick-dictate-${recordingId}-${versionId}.txt`, 'text/plain;charset=utf-8');
}

// The cleanup choices the reader and the General settings read once when they mount.
export function useCleanupChoices(): { choices: CleanupChoice[]; failed: boolean } {
  const [state, setState] = useState<{ choices: CleanupChoice[]; failed: boolean }>({ choices: [], failed: false });
  useEffect(() => {
    let current = true;
    homeApi.cleanupChoices().then(
      (choices) => current && setState({ choices, failed: false }),
      () => current && setState({ choices: [], failed: true }),
    );
    return () => {
      current = false;
    };
  }, []);
  return state;
}

export const CLEANUP_CHOICES_FAILED = 'Cleanup providers could not be loaded. Original transcripts are unaffected.';

function transcriptOf(job: Job): Record<string, unknown> {
  const result = job.status.result;
  return isRecord(result) && isRecord(result.transcript) ? result.transcript : {};
}

export function TranscriptReader(props: ReaderProps) {
  const { recording, job, mode } = props;
  const succeeded = job?.status.state === 'succeeded' ? job : null;
  const attempt = mode.attempt;
  const kind = attempt?.profile.kind ?? 'regular';
  const originalUsed = attempt?.diagnostics.original_used === true;
  const [corrected, setCorrected] = useState<{ text: string | null; failed: boolean }>({ text: null, failed: false });
  const [correctedRound, setCorrectedRound] = useState(0);
  const [polishBusy, setPolishBusy] = useState(false);
  const [polishError, setPolishError] = useState<string | null>(null);
  const [showChanges, setShowChanges] = useState(false);
  const [detailsOpen, setDetailsOpen] = useState(false);
  const [cleanup, setCleanup] = useState<CleanupStatus>({ sending: false, error: null });
  const [polishedFlash, setPolishedFlash] = useState(false);
  const [againFlash, setAgainFlash] = useState(false);
  const copy = clipboardCopy();
  const { choices } = useCleanupChoices();
  const cleanupChoice = choices.find((c) => c.configured) ?? null;
  const textBlock = useRef<HTMLDivElement>(null);

  // The dictionary-corrected text, read again whenever the newest job record changes.
  useEffect(() => {
    if (succeeded === null) return;
    let current = true;
    homeApi.processed(succeeded.id).then(
      (text) => current && setCorrected({ text, failed: false }),
      () => current && setCorrected({ text: null, failed: true }),
    );
    return () => {
      current = false;
    };
  }, [succeeded, correctedRound]);

  const jobChanged = props.jobChanged;
  const runner = useMemo(
    () =>
      new JobCleanup({
        clock: systemClock,
        start: (id) => (cleanupChoice === null ? Promise.reject(new Error('')) : homeApi.cleanup(id, cleanupChoice.selection)),
        read: (id) => homeApi.job(id),
        changed: (j) => void jobChanged(j),
        status: setCleanup,
      }),
    [cleanupChoice, jobChanged],
  );
  useEffect(() => () => runner.dispose(), [runner]);
  useEffect(() => runner.follow(job), [runner, job]);

  // Flashes: a finished re-transcription, and a polish that just came back.
  const wasWorking = useRef(props.working);
  useEffect(() => {
    if (wasWorking.current && !props.working && job?.status.state === 'succeeded') {
      setAgainFlash(true);
      const t = setTimeout(() => setAgainFlash(false), 6000);
      wasWorking.current = props.working;
      return () => clearTimeout(t);
    }
    wasWorking.current = props.working;
  }, [props.working, job]);
  const lastStatus = useRef(mode.status);
  useEffect(() => {
    if (lastStatus.current === 'pending' && mode.status === 'succeeded') {
      setPolishedFlash(true);
      const t = setTimeout(() => setPolishedFlash(false), 1600);
      lastStatus.current = mode.status;
      return () => clearTimeout(t);
    }
    lastStatus.current = mode.status;
  }, [mode.status]);

  const versions = useMemo(() => (succeeded === null ? [] : transcriptVersions(succeeded, mode, corrected.text)), [succeeded, mode, corrected.text]);
  const version = currentVersion(versions, props.view);
  const text = version?.text ?? '';
  const raw = succeeded !== null ? (rawText(succeeded) ?? '') : '';
  const words = countWords(text);
  const pending = mode.status === 'pending';
  const busy = polishBusy || pending;
  const supers = props.profiles.filter((p) => p.kind === 'super');
  const canShowChanges = version?.id === 'result' && kind === 'super' && !originalUsed && text !== raw;
  const diffing = showChanges && canShowChanges;

  const polish = async (asked: string | null) => {
    if (succeeded === null || busy) return;
    setPolishBusy(true);
    setPolishError(null);
    try {
      const settings = await modesApi.settings();
      const profiles = isRecord(settings) && Array.isArray(settings.profiles) ? settings.profiles.filter(isRecord) : [];
      const list = profiles.map((p) => ({ id: String(p.id ?? ''), kind: String(p.kind ?? ''), revision: typeof p.revision === 'number' ? p.revision : 1 }));
      const active = isRecord(settings) && typeof settings.active === 'string' ? settings.active : null;
      const chosen = superProfile(list, active, attempt?.profile.id ?? null, asked);
      if ('error' in chosen) throw new Error(chosen.error);
      await modesApi.process(succeeded.id, {
        operation_id: crypto.randomUUID(),
        profile_id: chosen.profile.id,
        profile_revision: chosen.profile.revision,
        context: emptyContext,
      });
      props.setView('result');
      props.reloadMode();
    } catch (error) {
      setPolishError(error instanceof Error && error.message !== '' ? error.message : 'Polishing failed. The original transcript is available.');
    } finally {
      setPolishBusy(false);
    }
  };

  const copyVersion = useCallback(() => {
    if (text !== '') void copy.copy(text, 'reader');
  }, [text, copy]);

  // Ctrl+C copies the shown version when nothing is selected and no field or dialog has focus.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key.toLowerCase() !== 'c' || !isPrimaryChord(event) || event.shiftKey) return;
      const active = document.activeElement;
      if (active instanceof HTMLInputElement || active instanceof HTMLTextAreaElement || active instanceof HTMLSelectElement) return;
      if (active instanceof HTMLElement && active.isContentEditable) return;
      if ((window.getSelection()?.toString() ?? '') !== '') return;
      if (document.querySelector('[role="dialog"][aria-modal="true"]') !== null) return;
      if (text === '') return;
      event.preventDefault();
      copyVersion();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [text, copyVersion]);

  const created = new Date(recording.createdAt);
  const title = `${dayLabel(recording.createdAt, Date.now())}, ${timeOfDay(recording.createdAt)}`;
  const transcript = succeeded !== null ? transcriptOf(succeeded) : {};
  const language = typeof transcript.input_language === 'string' ? transcript.input_language : recording.language;
  const ModeIcon = modeIcon(kind);
  const cleaned = cleanedText(job);
  const cleanupFailedMessage = (() => {
    const result = job?.status.result;
    if (!isRecord(result) || !isRecord(result.cleanup) || result.cleanup.state !== 'failed') return null;
    const error = result.cleanup.error;
    return isRecord(error) && typeof error.message === 'string' ? error.message : '';
  })();

  const textMenu = (event: MouseEvent) => {
    const selection = window.getSelection()?.toString() ?? '';
    const entries: (MenuEntry | false)[] = [
      selection !== '' && { label: 'Copy selection', run: () => void copy.copy(selection, 'reader') },
      { label: 'Copy text', hint: `${platformWords.primaryKey}+C`, disabled: text === '', run: copyVersion },
      { kind: 'separator' },
      { label: 'Save text…', disabled: text === '', run: () => saveText(recording.id, version?.id ?? 'result', text) },
      props.transcribe !== null && { label: 'Transcribe again', disabled: props.working, run: () => props.transcribe?.() },
    ];
    openMenu(event, entries);
  };

  const moreActions = (event: MouseEvent) => {
    const entries: (MenuEntry | false)[] = [
      { label: 'Save text…', disabled: text === '', run: () => saveText(recording.id, version?.id ?? 'result', text) },
      { label: 'Save audio…', run: props.saveAudio },
    ];
    if (succeeded !== null) {
      entries.push({ kind: 'separator' });
      entries.push({
        label: cleaned !== null ? 'Redo cleanup' : 'Clean up',
        disabled: cleanupChoice === null || cleanup.sending || cleanupPending(job),
        run: () => void runner.start(succeeded.id),
      });
      for (const p of supers) {
        if (p.id === attempt?.profile.id) continue;
        entries.push({ label: `Polish with ${p.name}`, disabled: busy, run: () => void polish(p.id) });
      }
    }
    openMenu(event, entries);
  };

  const model = typeof transcript.selection === 'object' && isRecord(transcript.selection) && typeof transcript.selection.model === 'string' ? transcript.selection.model : null;
  const location = transcript.execution_location === 'cloud' ? 'in the cloud' : platformWords.onThisMachine;
  const processingMs = typeof attempt?.diagnostics.processing_ms === 'number' ? attempt.diagnostics.processing_ms : null;
  const selectedModel = typeof attempt?.diagnostics.selected_model === 'string' ? attempt.diagnostics.selected_model : null;
  const textModel = selectedModel ?? (attempt?.profile.text_model ? attempt.profile.text_model.model : null);
  const line: string[] = [];
  if (succeeded !== null && model !== null) line.push(`Heard by ${modelName(model)} ${location}`);
  else line.push(`Audio kept ${platformWords.onThisMachine}`);
  if (mode.status === 'succeeded' && kind !== 'regular' && !originalUsed) {
    let part = `· ${kind === 'command' ? 'Command run' : 'Polished'}`;
    if (textModel !== null) part += ` by ${textModelName(textModel)}`;
    if (processingMs !== null) part += ` in ${(processingMs / 1000).toFixed(processingMs < 10_000 ? 2 : 1)} s`;
    if (attempt?.diagnostics.reused_draft === true) part += attempt.diagnostics.prepared_at_release === true ? ', using work prepared at release' : ', using work prepared while you spoke';
    if (attempt?.state === 'succeeded' && attempt.text === raw) part += ' · The model returned the original wording.';
    line.push(part);
  }
  const receipt = mode.delivery;
  if (receipt !== null) {
    if (receipt.pasted) {
      const delivery = attempt?.diagnostics.delivery;
      const ms = isRecord(delivery) && typeof delivery.stop_to_delivery_ms === 'number' ? delivery.stop_to_delivery_ms : null;
      line.push(`· Pasted${receipt.app !== null ? ` into ${receipt.app}` : ''}${ms !== null ? ` ${(ms / 1000).toFixed(1)} s after you stopped` : ''}`);
    } else if (receipt.copied) line.push('· Copied — automatic paste wasn’t available');
    else line.push('· Not pasted');
  }
  if (succeeded !== null) line.push(`· Audio kept ${platformWords.onThisMachine}`);
  const earlier = props.history.length;
  const showDetails = detailsOpen || (job?.status.state === 'failed' && props.history.some((h) => h.status.state === 'succeeded'));
  const copyKey = primaryShortcut('C');

  return (
    <article className="home-reader" aria-label="Transcript">
      <header className="home-reader-head">
        {props.narrow && (
          <button type="button" onClick={props.back}>
            <ArrowLeft aria-hidden="true" size={14} />
            Back to history
          </button>
        )}
        <h2 title={created.toLocaleString()}>{title}</h2>
        <span className="home-chip static">{formatClock(recording.duration)}</span>
        {words > 0 && <span className="home-chip static">{wordLabel(words)}</span>}
        <span className="home-chip static">{languageLabel(language)}</span>
        {kind !== 'regular' && attempt !== null && (
          <span className="home-chip static">
            <ModeIcon aria-hidden="true" size={12} />
            {attempt.profile.name}
          </span>
        )}
        {versions.length >= 2 && (
          <div className="home-versions" role="radiogroup" aria-label="Transcript version">
            {versions.map((v) => (
              <button
                key={v.id}
                type="button"
                role="radio"
                aria-checked={v.id === version?.id}
                onClick={() => {
                  props.setView(v.id);
                  setShowChanges(false);
                }}
              >
                {icon(v)}
                {v.label}
              </button>
            ))}
          </div>
        )}
        {/* The paper tools end the head's row, beside the versions, instead of a line of their own. */}
        {succeeded !== null && (
          <div className="home-paper-tools">
            {canShowChanges && (
              <button type="button" aria-pressed={showChanges} onClick={() => setShowChanges((s) => !s)}>
                {showChanges ? 'Hide changes' : 'Show changes'}
              </button>
            )}
            {version !== null && (
              <button type="button" className="icon" aria-label={`Copy the ${version.label.toLowerCase()} transcript`} title="Copy this version" onClick={copyVersion}>
                {copy.copied === 'reader' ? <Check aria-hidden="true" size={14} /> : <Copy aria-hidden="true" size={14} />}
              </button>
            )}
          </div>
        )}
      </header>

      {polishError !== null && <p role="alert" className="home-notice danger">{polishError}</p>}
      {props.capabilityIssue !== null && <p role="alert" className="home-notice danger">{props.capabilityIssue}</p>}
      {props.error !== null && <p role="alert" className="home-notice danger">{props.error}</p>}
      {succeeded !== null && corrected.failed && (
        <ProblemBox title="Corrections and snippets could not be loaded" detail="What was heard is unaffected." onRetry={() => setCorrectedRound((n) => n + 1)} />
      )}
      {succeeded !== null && mode.status === 'unavailable' && (
        <ProblemBox title="Processed result could not be loaded" detail="The original transcript is still available." onRetry={props.reloadMode} />
      )}
      {attempt?.state === 'failed' && (
        <p className="home-notice warning">
          {attempt.profile.name !== '' ? attempt.profile.name : 'Mode'} failed: {attempt.error} Showing the original transcript.
        </p>
      )}
      {attempt !== null &&
        (() => {
          const notice = polishNotice(attempt.diagnostics);
          return notice === null ? null : (
            <p className="home-notice warning">
              {notice}
              {originalUsed ? ' Your corrections and snippets still apply.' : ''}
            </p>
          );
        })()}
      {receipt !== null && receipt.original_used && receipt.attempt_id !== null && receipt.attempt_id !== attempt?.id && (
        <p className="home-notice">The original was {receipt.pasted ? 'inserted' : receipt.copied ? 'copied' : 'kept'}. This later result is available here.</p>
      )}
      {cleanup.error !== null && <p role="alert" className="home-notice danger">{cleanup.error}</p>}
      {cleanupFailedMessage !== null && <p className="home-notice danger">Cleanup failed: {cleanupFailedMessage}</p>}

      <div className="home-progress-lines">
        {props.working && (
          <p>
            <Spinner size={14} />{' '}
            {job !== null
              ? `${progressLabel(job)} Your saved ${formatClock(recording.duration)} recording stays available.`
              : (props.uploadProgress ?? 'Sending your saved recording for transcription…')}
          </p>
        )}
        {/* Only over a text there is to copy: a transcription that heard nothing says so below. */}
        {againFlash && text !== '' && <p>Transcribed again — it wasn’t pasted anywhere, so it’s ready to copy.</p>}
        {succeeded !== null && busy && (
          <p>
            <Spinner size={14} /> {attempt?.diagnostics.fallback_attempted === true ? 'Trying the backup polishing model…' : 'Polishing…'} You can copy what you said while polishing finishes.
            {version?.id === 'result' && (
              <button type="button" className="link" onClick={() => props.setView('raw')}>
                Use original transcript
              </button>
            )}
          </p>
        )}
        {succeeded !== null && mode.status === 'loading' && <p>Checking the saved mode result…</p>}
        {cleanupPending(job) && <p>Cleaning up… If it was interrupted, asking again does not start a second call.</p>}
      </div>

      {job?.status.state === 'failed' && !props.working && (
        <div className="home-state">
          <b>This dictation couldn’t be transcribed</b>
          <p>
            {isRecord(job.status.error) && typeof job.status.error.message === 'string' ? job.status.error.message : ''} Your {formatClock(recording.duration)} recording is saved — nothing is lost.
          </p>
        </div>
      )}
      {job === null && !props.working && (
        <div className="home-state">
          {props.attempted ? (
            <>
              <b>Waiting for an answer</b>
              <p>
                Submission was not acknowledged. The audio is saved and the request is kept; retrying checks the same recording and resumes the same request rather than starting a second one.
              </p>
            </>
          ) : (
            <>
              <b>Not transcribed yet</b>
              <p>{props.unavailableReason ?? 'This audio is saved and has not been transcribed yet. Transcribe it when you are ready.'}</p>
            </>
          )}
        </div>
      )}

      {succeeded !== null ? (
        <div
          ref={textBlock}
          className={`home-text${polishedFlash ? ' fade' : ''}`}
          role="region"
          aria-label={`${version?.label ?? 'As spoken'} transcript`}
          dir={text === '' ? 'auto' : textDirection(language)}
          lang={language === 'he' ? 'he' : undefined}
          onContextMenu={textMenu}
        >
          {diffing ? (
            <>
              <p className="home-diff-key">Compared with As spoken · Removed · Added. Copy saves the selected version.</p>
              <p>
                {wordDiff(raw, text).map((piece, i) =>
                  piece.kind === 'same' ? (
                    <span key={i}>{piece.text}</span>
                  ) : piece.kind === 'removed' ? (
                    <del key={i} title="Removed" aria-label={`Removed: ${piece.text}`}>
                      {piece.text}
                    </del>
                  ) : (
                    <ins key={i} title="Added" aria-label={`Added: ${piece.text}`}>
                      {piece.text}
                    </ins>
                  ),
                )}
              </p>
            </>
          ) : text === '' ? (
            <p className="muted">No speech was heard in this recording.</p>
          ) : (
            <p>{text}</p>
          )}
        </div>
      ) : props.working ? (
        <div className="home-skeleton" aria-hidden="true">
          <span />
          <span />
          <span />
        </div>
      ) : (
        <p className="muted">No text yet.</p>
      )}

      <footer className="home-reader-foot">
        {succeeded !== null ? (
          <>
            <button type="button" className="primary" disabled={text === ''} onClick={copyVersion}>
              {copy.copied === 'reader' ? <Check aria-hidden="true" size={14} /> : <Copy aria-hidden="true" size={14} />}
              {copy.copied === 'reader' ? 'Copied' : 'Copy'}
            </button>
            {supers.length > 0 && kind !== 'command' && (
              <button type="button" disabled={busy} onClick={() => void polish(null)}>
                {busy ? <Spinner size={14} /> : <Sparkles aria-hidden="true" size={14} />}
                {busy ? 'Polishing…' : polishedFlash ? 'Polished' : kind === 'super' ? 'Polish again' : 'Polish'}
              </button>
            )}
            <button
              type="button"
              className="ghost"
              disabled={props.transcribe === null || props.working}
              title={props.transcribe === null ? (props.unavailableReason ?? undefined) : 'Transcribe the saved audio again. Nothing is pasted.'}
              onClick={() => props.transcribe?.()}
            >
              Transcribe again
            </button>
          </>
        ) : (
          <>
            <button
              type="button"
              className="primary"
              disabled={props.transcribe === null || props.working}
              title={props.transcribe === null ? (props.unavailableReason ?? undefined) : undefined}
              onClick={() => props.transcribe?.()}
            >
              {props.working && <Spinner size={14} />}
              {props.working ? 'Transcribing…' : job !== null || props.attempted ? 'Transcribe again' : 'Transcribe'}
            </button>
            {!props.working && (
              <button type="button" onClick={props.openModelSettings}>
                Try another model
              </button>
            )}
          </>
        )}
        <button type="button" aria-haspopup="menu" onClick={moreActions}>
          <MoreHorizontal aria-hidden="true" size={14} />
          More actions
        </button>
        {text !== '' && <Keycaps keys={copyKey.keys} title="Copies this version when nothing is selected" />}
      </footer>

      {recording.url !== '' && <Player url={recording.url} durationMs={recording.duration} load={props.loadAudio} playRequested={props.playRequested} onPlayed={props.played} onSave={props.saveAudio} />}
      <p className="home-made">
        {line.join(' ')}
        {(job !== null || earlier > 0) && (
          <>
            {' '}
            <button type="button" className="link" aria-expanded={showDetails} onClick={() => setDetailsOpen((o) => !o)}>
              {showDetails ? 'Hide details' : 'Details'}
            </button>
            {earlier > 0 && ` · ${earlier} earlier attempt${earlier === 1 ? '' : 's'}`}
          </>
        )}
      </p>
      {showDetails && job?.status.state === 'succeeded' && <ModeProcessingPanel jobId={job.id} onChanged={props.reloadMode} />}
      {showDetails && earlier > 0 && (
        <section className="home-details" aria-label={`Earlier attempts (${earlier})`}>
          <h3>Earlier attempts ({earlier})</h3>
          {props.history.map((h) => {
            const hRaw = rawText(h);
            const hModel = isRecord(h.request.options.selection) && typeof h.request.options.selection.model === 'string' ? h.request.options.selection.model : '';
            const code = jobErrorCode(h);
            return (
              <div key={h.id} className="home-attempt">
                <span>{new Date(h.created_at_ms).toLocaleString()}</span>
                {hModel !== '' && <span className="home-chip static">{modelName(hModel)}</span>}
                {code !== null && <span className="home-chip static danger">{code}</span>}
                {h.status.state === 'succeeded' && hRaw !== null ? (
                  <p
                    onContextMenu={(e) =>
                      openMenu(e, [
                        { label: 'Copy text', disabled: hRaw === '', run: () => void copy.copy(hRaw, 'reader') },
                        { kind: 'separator' },
                        { label: 'Save text…', disabled: hRaw === '', run: () => saveText(recording.id, `attempt-${h.id}`, hRaw) },
                      ])
                    }
                  >
                    {hRaw}
                  </p>
                ) : (
                  <p className="danger">{isRecord(h.status.error) && typeof h.status.error.message === 'string' ? h.status.error.message : ''}</p>
                )}
              </div>
            );
          })}
        </section>
      )}
      <p className="home-hidden" role="status">
        {copy.message}
      </p>
    </article>
  );
}
