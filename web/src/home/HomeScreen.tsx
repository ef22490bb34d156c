// The Home tab: the first-use hero, or the history list beside the reader (the live stage while a
// dictation runs), with the dictation dock and the toast at the foot. It records nothing itself:
// it calls the recorder view's start and stop and reads what the owner and the jobs adapter publish.
import { AUTO_SELECT_MAX_BYTES } from '../session/recorder-view';
import { CircleAlert } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent } from 'react';
import { isRecord } from '../bridge/api';
import { refusalSentence } from '../bridge/host';
import { modesApi, subscribeModes } from '../bridge/modes';
import { applyPreset, findCapabilities, pageCatalog, type InputLanguage, type OutputLanguage } from '../catalog/catalog';
import { systemClock } from '../core/clock';
import { isActive, type Job } from '../jobs/job';
import { openMenu } from '../pages/main/frame/menu';
import { enumParam, textParam } from '../pages/main/frame/query';
import { isPrimaryChord } from '../platform/words';
import { recordsWith, shortcutText } from '../shortcut/notation';
import { clipboardCopy } from '../ui/clipboard';
import { downloadFile } from '../ui/download';
import { modelName, shortModelName } from '../ui/labels';
import { useStore } from '../ui/use-store';
import { Dock, Hero, heroBadge, LiveStage, ToastView, type ModeChoice, type Toast } from './Dock';
import { engineEntries, modeReady, type EngineEntry, type ModeProvider } from './engine';
import { FlowTracker, IDLE_FLOW, type DictationFlow } from './flow';
import { HistoryList } from './HistoryList';
import { HISTORY_FILTERS, rowText, type HistoryFilter } from './history';
import { discardStore, previewStore, recorderStore, type HomeInputs, type HomeSettings } from './inputs';
import { LevelWindow } from './levels';
import { ModeResultPoller, type ModeResult } from './mode-result';
import { outcomeText } from './outcome';
import { homeApi } from './requests';
import { buildRows, rowIndex, type RowRecord } from './rows';
import { TranscriptReader, type SuperChoice } from './TranscriptReader';
import { VERSION_IDS, type VersionId } from './versions';
import { countWords } from '../text/words';
import { ReprocessPanel } from '../reprocess/ReprocessPanel';
import './home.css';

const NARROW = '(max-width: 760px)';
const FRESH_MS = 2400;
const UNDO_MS = 5000;

interface ModeProfileView {
  id: string;
  name: string;
  kind: string;
  revision: number;
  text_model: { provider: string; model: string } | null;
  shortcut: string | null;
}

interface ModeSettingsView {
  document: Record<string, unknown>;
  active: string | null;
  profiles: ModeProfileView[];
}

function readModeSettings(data: unknown): ModeSettingsView | null {
  if (!isRecord(data) || !Array.isArray(data.profiles)) return null;
  const profiles = data.profiles.filter(isRecord).map((p) => {
    const tm = isRecord(p.text_model) && typeof p.text_model.provider === 'string' && typeof p.text_model.model === 'string' ? { provider: p.text_model.provider, model: p.text_model.model } : null;
    return {
      id: String(p.id ?? ''),
      name: typeof p.name === 'string' ? p.name : '',
      kind: typeof p.kind === 'string' ? p.kind : 'regular',
      revision: typeof p.revision === 'number' ? p.revision : 1,
      text_model: tm,
      shortcut: typeof p.shortcut === 'string' ? p.shortcut : null,
    };
  });
  return { document: data, active: typeof data.active === 'string' ? data.active : null, profiles };
}

function readModeProviders(data: unknown): ModeProvider[] | null {
  const list = Array.isArray(data) ? data : isRecord(data) && Array.isArray(data.providers) ? data.providers : null;
  if (list === null) return null;
  return list.filter(isRecord).map((p) => ({
    configured: p.configured === true,
    selection: isRecord(p.selection) && typeof p.selection.provider === 'string' && typeof p.selection.model === 'string' ? { provider: p.selection.provider, model: p.selection.model } : null,
  }));
}

function useNarrow(): boolean {
  const [narrow, setNarrow] = useState(() => window.matchMedia(NARROW).matches);
  useEffect(() => {
    const query = window.matchMedia(NARROW);
    const change = () => setNarrow(query.matches);
    query.addEventListener('change', change);
    return () => query.removeEventListener('change', change);
  }, []);
  return narrow;
}

export function HomeScreen(inputs: HomeInputs) {
  const { owner, capture, jobs } = inputs;
  const recorder = useStore(useMemo(() => recorderStore(capture), [capture]));
  const jobsView = useStore(jobs);
  const draftText = useStore(useMemo(() => previewStore(owner), [owner]));
  const discarding = useStore(useMemo(() => discardStore(owner), [owner]));
  const [sessionParam, setSession] = textParam('session');
  const [q, setQ] = textParam('q');
  const [view, setView] = enumParam<VersionId>('view', VERSION_IDS, 'result');
  const [filter, setFilter] = enumParam<HistoryFilter>('filter', HISTORY_FILTERS, 'all');
  const narrow = useNarrow();
  const [readerOpen, setReaderOpen] = useState(false);
  const [toast, setToast] = useState<Toast | null>(null);
  const [freshId, setFreshId] = useState<string | null>(null);
  const [playId, setPlayId] = useState<string | null>(null);
  const [modes, setModes] = useState<ModeSettingsView | null>(null);
  const [modeProviders, setModeProviders] = useState<ModeProvider[] | null>(null);
  const [modeResults, setModeResults] = useState<ReadonlyMap<string, ModeResult>>(new Map());
  const searchRef = useRef<HTMLInputElement>(null);
  const navigated = useRef(false);
  const copy = clipboardCopy();
  const copyText = copy.copy;

  // Restore the saved recordings once.
  useEffect(() => {
    void capture.restore();
  }, [capture]);

  // The dictation flow.
  const [flow, setFlow] = useState<DictationFlow>(IDLE_FLOW);
  const tracker = useMemo(() => new FlowTracker(systemClock, setFlow), []);
  useEffect(() => {
    tracker.snapshot(owner.snapshot(), owner.delivery());
    const stopSnapshots = owner.subscribe((m) => {
      if (m.kind === 'snapshot') tracker.snapshot(m, owner.delivery());
    });
    const stopDelivery = owner.subscribeDelivery(() => tracker.delivery(owner.delivery()));
    return () => {
      stopSnapshots();
      stopDelivery();
      tracker.dispose();
    };
  }, [owner, tracker]);

  // Levels.
  const levelWindow = useMemo(() => new LevelWindow(), []);
  const [levels, setLevels] = useState<readonly number[]>(() => levelWindow.levels());
  const metering = flow.flow === 'recording' || recorder.state === 'recording';
  useEffect(() => {
    if (!metering) {
      levelWindow.reset();
      setLevels(levelWindow.levels());
      return;
    }
    const stop = owner.subscribe((m) => {
      if (m.kind !== 'level') return;
      levelWindow.push(m.rms, Date.now());
      setLevels(levelWindow.levels());
    });
    const check = setInterval(() => {
      if (levelWindow.check(Date.now())) setLevels(levelWindow.levels());
    }, 100);
    return () => {
      stop();
      clearInterval(check);
    };
  }, [metering, owner, levelWindow]);

  // Mode settings and providers: at mount, whenever a dictation opens, and after every stored change.
  const readModes = useCallback(() => {
    modesApi.settings().then(
      (d) => {
        const read = readModeSettings(d);
        if (read !== null) setModes(read);
      },
      () => {},
    );
    homeApi.modeProviders().then(
      (d) => {
        const read = readModeProviders(d);
        if (read !== null) setModeProviders(read);
      },
      () => {},
    );
  }, []);
  useEffect(readModes, [readModes]);
  useEffect(() => subscribeModes(readModes), [readModes]);
  useEffect(() => {
    if (flow.flow === 'opening') readModes();
  }, [flow.flow, readModes]);

  // Rows, and the mode results of their successful jobs.
  const previousRows = useRef(new Map<string, RowRecord>());
  const rows = useMemo(() => {
    const built = buildRows(previousRows.current, {
      recordings: recorder.recordings,
      saved: jobsView.saved,
      working: (id, job) => jobsView.working === id || isActive(job),
      modes: modeResults,
      discarding,
    });
    previousRows.current = rowIndex(built);
    return built;
  }, [recorder.recordings, jobsView, modeResults, discarding]);
  const poller = useMemo(
    () => new ModeResultPoller((id, signal) => homeApi.liveProcessing(id, signal), systemClock, setModeResults, (id, signal) => homeApi.processed(id, signal)),
    [],
  );
  useEffect(() => () => poller.dispose(), [poller]);
  const jobIds = rows.flatMap((r) => (r.successfulJob !== null ? [r.successfulJob.id] : []));
  const jobKey = jobIds.join(',');
  useEffect(() => poller.setIds(jobKey === '' ? [] : jobKey.split(',')), [poller, jobKey]);

  // A delivery is recorded with the job's mode result after the result was first read: read it again,
  // so that the row says where the text went without Home being opened again.
  const rowsRef = useRef(rows);
  rowsRef.current = rows;
  useEffect(
    () =>
      owner.subscribeDelivery(() => {
        const sessionId = owner.snapshot().session_id;
        const jobId = rowsRef.current.find((r) => r.recording.id === sessionId)?.successfulJob?.id;
        if (owner.delivery() !== null && jobId !== undefined) poller.refresh(jobId);
      }),
    [owner, poller],
  );

  // Selection: never a recording being discarded, whose audio is about to go.
  const selected = rows.find((r) => r.recording.id === sessionParam && r.discard === null) ?? rows.find((r) => r.discard === null) ?? null;
  const selectedId = selected?.recording.id ?? null;
  const selectedBytes = selected?.recording.bytes ?? 0;
  useEffect(() => {
    if (selectedId === null || selectedId === recorder.selectedId) return;
    // A long recording is read into memory only once the user picks it (the address names it).
    if (selectedId !== sessionParam && selectedBytes > AUTO_SELECT_MAX_BYTES) return;
    void capture.select(selectedId);
  }, [selectedId, selectedBytes, sessionParam, recorder.selectedId, capture]);
  const flowRef = useRef(flow);
  flowRef.current = flow;
  const select = useCallback(
    (id: string) => {
      setSession(id);
      setReaderOpen(true);
      if (flowRef.current.flow !== 'idle') navigated.current = true;
    },
    [setSession],
  );
  useEffect(() => {
    if (flow.flow === 'opening' || flow.flow === 'recording') navigated.current = false;
    if ((flow.flow === 'done' || flow.flow === 'failed') && flow.sessionId !== null) {
      if (!navigated.current) {
        setSession(flow.sessionId);
        setView('result');
      }
      setFreshId(flow.sessionId);
      const t = setTimeout(() => setFreshId(null), FRESH_MS);
      return () => clearTimeout(t);
    }
  }, [flow.flow, flow.sessionId]);

  // Toasts: one at a time, longer when it carries an action.
  const showToast = useCallback((text: string, action: Toast['action'] = null) => {
    setToast({ id: Math.random(), text, action });
  }, []);
  useEffect(() => {
    if (toast === null) return;
    const t = setTimeout(() => setToast((now) => (now?.id === toast.id ? null : now)), toast.action !== null ? 5000 : 3200);
    return () => clearTimeout(t);
  }, [toast]);

  // Ctrl+F focuses the search.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key.toLowerCase() !== 'f' || !isPrimaryChord(event) || event.shiftKey) return;
      if (document.querySelector('[role="dialog"][aria-modal="true"]') !== null) return;
      event.preventDefault();
      setReaderOpen(false);
      requestAnimationFrame(() => {
        searchRef.current?.focus();
        searchRef.current?.select();
      });
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const startAllowed = flow.flow !== 'opening' && flow.flow !== 'recording';
  const start = () => {
    tracker.clickStart();
    const started = capture.start();
    if (started === null) tracker.clickRefused();
    else
      started.then(
        (ack) => {
          if (ack.outcome === 'rejected') tracker.clickRefused();
        },
        () => tracker.clickRefused(),
      );
  };
  const stop = () => void capture.stop();
  const discard = async () => {
    const sessionId = owner.snapshot().session_id;
    if (sessionId === null) {
      inputs.cancel();
      return;
    }
    const ack = await owner.discardWithUndo(UNDO_MS);
    if (ack.outcome !== 'rejected') tracker.discarded(sessionId);
    showToast('Dictation discarded', { label: 'Undo', run: () => undo(sessionId) });
  };

  // The mode and engine pickers.
  const activeProfile = modes?.profiles.find((p) => p.id === modes.active) ?? null;
  const ready = (p: ModeProfileView) => (p.kind === 'regular' ? true : modeProviders !== null && modeReady(p, modeProviders));
  const modeList: ModeChoice[] = (modes?.profiles ?? []).map((p) => ({
    id: p.id,
    name: p.name,
    kind: p.kind,
    ready: ready(p),
    textModel: p.text_model?.model ?? null,
    shortcut: p.shortcut,
  }));
  const pickMode = async (id: string) => {
    try {
      const fresh = readModeSettings(await modesApi.settings());
      if (fresh === null) throw new Error('The mode settings could not be read.');
      const saved = await modesApi.save({ ...fresh.document, active: id });
      const read = readModeSettings(saved);
      if (read !== null) setModes(read);
    } catch (error) {
      showToast(`Mode not changed: ${error instanceof Error ? error.message : refusalSentence(error, 'The mode settings could not be saved.')}`);
    }
  };
  const speech = inputs.settings.transcription;
  const language = speech.input_language;
  const entries = engineEntries(speech.selection, inputs.usable, language, inputs.providers);
  const display = modelName(speech.selection.model);
  const presets = pageCatalog.presets.map((p) => {
    const row = findCapabilities(pageCatalog, speech.selection);
    const understood = row === null || row.input_languages.includes(p.input_language);
    return {
      id: p.id,
      label: p.label,
      current: p.input_language === language,
      disabled: understood ? null : `${shortModelName(display)} does not understand ${p.label}. Pick a model that does in the speech engine settings.`,
    };
  });
  const savePreset = (id: string) => {
    const settings = inputs.settings as HomeSettings & { transcription: { input_language: InputLanguage; output_language: OutputLanguage } };
    inputs.saveSettings(applyPreset(pageCatalog, settings, id));
  };
  const pickEngine = (e: EngineEntry) => inputs.saveSettings({ ...inputs.settings, transcription: { ...speech, selection: e.selection } });

  // The outcome's word count: the finished session's processed text, else its raw transcript.
  const finished = flow.sessionId !== null ? rows.find((r) => r.recording.id === flow.sessionId) : undefined;
  const finishedText = finished === undefined ? '' : rowText(finished);
  const outcome = outcomeText(flow, countWords(finishedText));
  // The hints name the keys that really start a recording, in this desktop's names.
  const chord = inputs.shortcut === null ? null : shortcutText(recordsWith(inputs.shortcut));

  // Row actions.
  const saveAudio = useCallback(
    (row: RowRecord) => {
      capture.exportRecording(row.recording.id).then(
        (blob) => {
          downloadFile(blob, row.recording.filename, blob.type || 'audio/wav');
          capture.markDownloaded(row.recording.id);
        },
        () => {},
      );
    },
    [capture],
  );
  const transcribe = useCallback(
    (row: RowRecord) => {
      select(row.recording.id);
      void jobs.transcribe(row.recording.id);
    },
    [jobs, select],
  );
  const usable = inputs.usable;
  const rowMenu = useCallback(
    (event: MouseEvent, row: RowRecord) => {
      const text = rowText(row);
      openMenu(event, [
        { label: 'Copy text', disabled: text === '', run: () => void copyText(text, row.recording.id) },
        {
          label: 'Play audio',
          run: () => {
            select(row.recording.id);
            setPlayId(row.recording.id);
          },
        },
        usable && { label: row.job !== null ? 'Transcribe again' : 'Transcribe', disabled: row.working, run: () => transcribe(row) },
        { kind: 'separator' },
        { label: 'Save audio…', run: () => saveAudio(row) },
        {
          label: 'Save text…',
          disabled: text === '',
          run: () => downloadFile(text, `pellwick-dictate-${row.recording.id}-result.txt`, 'text/plain;charset=utf-8'),
        },
      ]);
    },
    [copyText, select, usable, transcribe, saveAudio],
  );
  const copyRow = useCallback((id: string, text: string) => void copyText(text, id), [copyText]);
  const undo = useCallback(
    (sessionId: string) => {
      if (owner.keep(sessionId)) {
        showToast('Kept. It’s in your history, not transcribed.');
        select(sessionId);
      } else showToast('It was already deleted.');
    },
    [owner, showToast, select],
  );
  const retry = usable ? transcribe : null;
  const setSearch = useCallback((text: string) => setQ(text === '' ? null : text), [setQ]);

  const jobChanged = useCallback((job: Job) => void jobs.updateJob(job), [jobs]);
  const reloadMode = useCallback(() => poller.reload(), [poller]);
  const played = useCallback(() => setPlayId(null), []);
  const back = useCallback(() => setReaderOpen(false), []);

  const inProgress = flow.flow === 'opening' || flow.flow === 'recording' || flow.flow === 'transcribing' || flow.flow === 'processing';
  const modeKind = activeProfile?.kind ?? 'regular';
  const modeTextModel = activeProfile?.text_model ? (activeProfile.text_model.model ?? null) : null;
  const dock = (
    <Dock
      flow={flow}
      elapsed={recorder.elapsed}
      levels={levels}
      chord={chord}
      toggle={inputs.toggle}
      modeKind={modeKind}
      modeTextModel={modeTextModel}
      outcome={outcome}
      onRecord={start}
      onStop={stop}
      onDiscard={() => void discard()}
      modes={{ loaded: modes !== null, active: modeList.find((m) => m.id === modes?.active) ?? null, list: modeList, onPick: (id) => void pickMode(id), onEdit: () => inputs.openSettings('modes') }}
      engine={{
        usable: inputs.usable,
        selection: speech.selection,
        language,
        presets,
        entries,
        onPreset: savePreset,
        onPick: pickEngine,
        onSettings: () => inputs.openSettings('engine'),
      }}
    />
  );

  if (rows.length === 0 && !recorder.loading && flow.flow === 'idle') {
    return (
      <div className="home home-first">
        <Hero
          chord={chord}
          toggle={inputs.toggle}
          badge={heroBadge(activeProfile?.name ?? null, speech.selection, language)}
          blocked={startAllowed ? null : 'Finishing the current dictation…'}
          onStart={start}
        />
        <ToastView toast={toast} onHide={() => setToast(null)} />
      </div>
    );
  }

  const saved = selected !== null ? jobsView.saved.get(selected.recording.id) : undefined;
  const profiles: SuperChoice[] = (modes?.profiles ?? []).map((p) => ({ id: p.id, name: p.name, kind: p.kind, revision: p.revision }));
  const list = (
    <HistoryList
      rows={rows}
      selectedId={selectedId}
      search={q ?? ''}
      filter={filter}
      loading={recorder.loading}
      copiedId={copy.copied}
      copyMessage={copy.message}
      freshId={freshId}
      searchRef={searchRef}
      onSelect={select}
      onSearch={setSearch}
      onFilter={setFilter}
      onCopy={copyRow}
      onRetry={retry}
      onMenu={rowMenu}
      onUndo={undo}
    />
  );
  const foot = (
    <>
      <ToastView toast={toast} onHide={() => setToast(null)} />
      {dock}
    </>
  );
  const showReader = !narrow || readerOpen || inProgress;
  const showList = !narrow || !showReader;
  return (
    <div className={`home${narrow ? ' narrow' : ''}`}>
      {recorder.error !== null && (recorder.errorId === null || recorder.errorId === selectedId) && (
        <p role="alert" className="home-notice danger">
          <CircleAlert aria-hidden="true" size={14} /> {recorder.error}
        </p>
      )}
      <ReprocessPanel rows={rows} saved={jobsView.saved} options={inputs.settings.transcription} exportAudio={(id) => capture.exportRecording(id)} />
      <div className="home-split">
        {showList && narrow && (
          // One column: the list stands in the stage's place, so it carries the dock and the toast.
          <div className="home-stage">
            <div className="home-stage-body">{list}</div>
            <div className="home-stage-foot">{foot}</div>
          </div>
        )}
        {showList && !narrow && list}
        {showReader && (
          <div className="home-stage">
            <div className="home-stage-body">
            {inProgress ? (
              <LiveStage
                flow={flow}
                elapsed={recorder.elapsed}
                levels={levels}
                chord={chord}
                toggle={inputs.toggle}
                byClick={flow.byClick}
                draft={owner.snapshot().state === 'canceled' ? '' : draftText}
                modeKind={modeKind}
                modeTextModel={modeTextModel}
                localPreview={speech.selection.provider === 'local'}
                modelDisplay={display}
              />
            ) : selected !== null ? (
              <TranscriptReader
                key={selected.recording.id}
                recording={selected.recording}
                job={selected.job}
                history={saved?.history ?? []}
                mode={selected.mode}
                working={selected.working}
                uploadProgress={selected.uploadProgress}
                attempted={saved !== undefined && saved.job === undefined}
                error={jobsView.errors.get(selected.recording.id) ?? null}
                unavailableReason={inputs.unavailableReason}
                capabilityIssue={inputs.capabilityIssue}
                profiles={profiles}
                view={view}
                setView={setView}
                playRequested={playId === selected.recording.id}
                narrow={narrow}
                transcribe={usable ? () => transcribe(selected) : null}
                jobChanged={jobChanged}
                saveAudio={() => saveAudio(selected)}
                loadAudio={() => capture.exportRecording(selected.recording.id)}
                reloadMode={reloadMode}
                openModelSettings={() => inputs.openSettings('engine')}
                back={back}
                played={played}
              />
            ) : (
              <div className="home-empty">
                <b>Nothing selected</b>
                <p>Pick a dictation on the left to read it.</p>
              </div>
            )}
            </div>
            {/* Outside the scrolling body, so the Record button keeps its place whatever the reader shows. */}
            <div className="home-stage-foot">{foot}</div>
          </div>
        )}
      </div>
    </div>
  );
}
