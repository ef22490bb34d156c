import { useEffect, useState } from 'react';
import { PRODUCT_NAME } from '../bridge/product';
import { nativeLink, type NativeLink } from '../core/link';
import type { InputLanguage } from '../catalog/catalog';
import { platformWords } from '../platform/words';
import { AutoKeyCheck, describeKey, hasStoredKey } from '../setup/keys';
import { KeyPill } from '../setup/KeyPill';
import { LanguageList } from '../setup/LanguageList';
import { formatBytes, formatGiB, licenceLabel, providerLabel } from '../setup/labels';
import { runtimeMessage, weightsMessage, workerMessage } from '../setup/messages';
import { downloadPercent, precisionOf } from '../setup/model-list';
import { recommendModel } from '../setup/recommend';
import type { SetupSettings, SetupView, SetupModel, CloudEntry } from '../setup/view';
import { useStore } from '../ui/use-store';
import { CATALOGUE_NOT_CONFIGURED, downloadable } from '../setup/catalogue-source';
import { engineReady, startingSide, type EngineSide } from './engine';
import type { SetupViewPoller } from './poller';

const ACTION_FAILED = 'That action did not complete.';
const CHECK_FAILED = 'That key could not be checked.';

function sentence(error: unknown, fallback: string): string {
  if (typeof error === 'string' && error !== '') return error;
  if (error instanceof Error && error.message !== '') return error.message;
  return fallback;
}

export interface EngineStepProps {
  poller: SetupViewPoller;
  language: InputLanguage;
  // The model picked among the offered sizes; the guide forgets it when the language changes.
  pick: string | null;
  setPick: (id: string | null) => void;
  // The side shown, kept by the guide across visits of the step; null until one is chosen.
  side: EngineSide | null;
  setSide: (side: EngineSide) => void;
  // This run of the guide began on a first run, so the saved selection is nobody's choice.
  firstRunSeen: boolean;
  // Saves the settings and hands them to the app root.
  saveSettings: (settings: SetupSettings) => Promise<void>;
  link?: NativeLink;
}

export function EngineStep({ poller, language, pick, setPick, side, setSide, firstRunSeen, saveSettings, link = nativeLink }: EngineStepProps) {
  const { view, error } = useStore(poller);
  const [busy, setBusy] = useState(false);
  const [actionError, setActionError] = useState<string | null>(null);
  const [checking, setChecking] = useState<readonly string[]>([]);
  const [keys] = useState(
    () =>
      new AutoKeyCheck(
        async (provider) => {
          try {
            poller.apply(await poller.client.checkCloud(provider));
          } catch (e) {
            setActionError(sentence(e, CHECK_FAILED));
          }
        },
        (c) => setChecking(c),
      ),
  );

  useEffect(() => {
    if (view === null) return;
    // Every stored, never-checked key, whichever side is chosen.
    keys.update(view.cloud);
    if (side === null) {
      const start = startingSide(view, firstRunSeen);
      if (start !== null) setSide(start);
    }
  }, [view, keys, side, setSide, firstRunSeen]);

  const act = async (run: () => Promise<void>) => {
    setBusy(true);
    setActionError(null);
    try {
      await run();
    } catch (e) {
      setActionError(sentence(e, ACTION_FAILED));
    } finally {
      setBusy(false);
    }
  };
  const choose = (view: SetupView, provider: string, model: string) =>
    act(async () => {
      const s = view.settings;
      await saveSettings({ ...s, transcription: { ...s.transcription, selection: { provider, model } } });
      await poller.load();
    });

  if (view === null) {
    if (error !== null) {
      return (
        <>
          <p role="alert" className="guide-alert">
            {error}
          </p>
          <button type="button" onClick={() => void poller.load()}>
            Try again
          </button>
        </>
      );
    }
    return <p role="status">Reading what this computer can run…</p>;
  }
  const hw = view.runtime.hardware;
  const ram = hw?.available_ram_bytes ?? null;
  const facts = hw === undefined ? '' : ` This machine reports ${hw.cpu_threads} CPU threads${ram === null ? '' : ` and ${formatGiB(ram)} GiB free RAM`}.`;
  const selection = view.settings.transcription.selection;
  return (
    <>
      {error !== null && (
        <p role="alert" className="guide-alert">
          {error}
        </p>
      )}
      <p>
        {`Pick one. A local model runs ${platformWords.onThisMachine} and needs a one-time download; a cloud provider needs a key and sends your audio through ${PRODUCT_NAME}’s backend to that company. You can add the other one later in Settings → Speech engine.`}
      </p>
      <div className="guide-options">
        <button type="button" aria-pressed={side === 'local'} onClick={() => setSide('local')}>
          <b>Run {platformWords.onThisMachine}</b>
          <span>{`Nothing leaves the computer. One download now, then it works offline.${facts}`}</span>
        </button>
        <button type="button" aria-pressed={side === 'cloud'} onClick={() => setSide('cloud')}>
          <b>Use a cloud provider</b>
          <span>
            {`No download and no GPU needed. Audio is sent to OpenAI or Gemini, and you need an API key of your own. Keys are stored in ${platformWords.keyStore}, never by this window.`}
          </span>
        </button>
      </div>
      {side === 'local' && <LocalSide view={view} language={language} pick={pick} setPick={setPick} busy={busy} act={act} poller={poller} choose={choose} />}
      {side === 'cloud' && (
        <section className="guide-card" aria-label="Provider key">
          <h3>Provider key</h3>
          <p className="guide-muted">
            The key is typed into a native dialog and stored for your account only. It never reaches this page, and there is no route that would let this page
            send one.
          </p>
          {view.cloud
            .filter((c) => c.models.length > 0)
            .map((c) => (
              <CloudRow
                key={c.provider}
                entry={c}
                selection={selection}
                // On a first run the saved selection is the installation's, not a choice to show.
                chosen={view.first_run !== true && selection.provider === c.provider}
                busy={busy}
                checking={checking.includes(c.provider)}
                onKey={() =>
                  act(async () => {
                    await link.invoke('credential_prompt', { provider: c.provider });
                    await poller.load();
                  })
                }
                onCheck={() => void keys.runCheck(c.provider)}
                onUse={(model) => void choose(view, c.provider, model)}
              />
            ))}
        </section>
      )}
      {engineReady(view) && (
        <p role="status" className="guide-ok">{`Ready: ${selection.model}. The next screens teach the shortcut and try it for real.`}</p>
      )}
      {actionError !== null && (
        <p role="alert" className="guide-alert">
          {actionError}
        </p>
      )}
    </>
  );
}

function LocalSide({
  view,
  language,
  pick,
  setPick,
  busy,
  act,
  poller,
  choose,
}: {
  view: SetupView;
  language: InputLanguage;
  pick: string | null;
  setPick: (id: string | null) => void;
  busy: boolean;
  act: (run: () => Promise<void>) => Promise<void>;
  poller: SetupViewPoller;
  choose: (view: SetupView, provider: string, model: string) => Promise<void>;
}) {
  const r = recommendModel(view.models, view.runtime, language);
  if (r === null) {
    return (
      <p className="guide-alert">
        No model in this catalog supports the selected speech language on this computer. Choose another language, or open Settings → Speech engine.
      </p>
    );
  }
  const sizes = [r.best, r.lighter, r.stronger].filter((m): m is SetupModel => m !== null).sort((a, b) => a.bytes - b.bytes);
  const shown = sizes.find((m) => m.id === pick) ?? r.best;
  const m = view.models.find((x) => x.id === shown.id) ?? shown;
  const w = m.weights;
  const size = formatBytes(m.bytes);
  const kept = w.state === 'not_installed' ? w.resumable_bytes : 0;
  const selected = view.settings.transcription.selection;
  const isSelected = selected.provider === 'local' && selected.model === m.id;
  const percent = downloadPercent(m);
  const obtainable = downloadable(m.source_url);
  const modelAction = (action: 'download' | 'cancel') => act(async () => poller.apply(await poller.client.modelAction(m.id, action)));
  const worker = view.runtime.worker;
  let status: string;
  switch (worker.state) {
    case 'idle':
      status = 'No model is loaded yet.';
      break;
    case 'missing_runtime':
      status = runtimeMessage(worker.detail);
      break;
    case 'missing_weights':
      status = `${worker.model} is selected but its weights are not installed.`;
      break;
    case 'starting':
      status = `Loading ${worker.model} into memory… the first load can take a minute.`;
      break;
    case 'ready':
      status = `${worker.model} is loaded and running on ${worker.device} (${worker.backend}).`;
      break;
    case 'failed':
      status = workerMessage(worker.error);
      break;
    case 'stopping':
      status = `Unloading ${worker.model}…`;
      break;
  }
  return (
    <section className="guide-card" aria-label={m.display_name}>
      <div className="guide-actions">
        <b>{m.display_name}</b>
        {m.id === r.best.id && <span className="guide-badge">Suggested</span>}
        {w.state === 'installed' && <span className="guide-badge">Installed</span>}
      </div>
      {m.notes !== '' && <p className="guide-muted">{m.notes}</p>}
      <p className="guide-muted">
        {`${size} · ${precisionOf(m).toUpperCase()} · `}
        <LanguageList languages={m.input_languages} />
        {` · ${licenceLabel(m.license)} · ${pick === m.id ? 'Chosen by you.' : r.reason}`}
      </p>
      <p className="guide-muted">{`From ${m.source_name}, checked against its published SHA-256 before it is ever loaded.`}</p>
      {m.metadata?.attribution ? <p className="guide-muted">{m.metadata.attribution}</p> : null}
      {w.state === 'downloading' && (
        <>
          {percent !== null && (
            <div className="setup-progress" role="progressbar" aria-label={`Downloading ${m.display_name}`} aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
              <span style={{ width: `${percent}%` }} />
            </div>
          )}
          <p className="guide-muted">{`Downloading ${formatBytes(w.downloaded_bytes)} of ${formatBytes(w.total_bytes ?? m.bytes)}. You can leave this screen open.`}</p>
        </>
      )}
      {w.state === 'verifying' && (
        <>
          <div className="setup-progress indeterminate" role="progressbar" aria-label={`Verifying ${m.display_name}`}>
            <span />
          </div>
          <p className="guide-muted">Checking the downloaded file against its published checksum…</p>
        </>
      )}
      {w.state === 'failed' && <p className="guide-alert">{weightsMessage(w.error)}</p>}
      {!obtainable && w.state !== 'installed' && <p className="guide-alert">{CATALOGUE_NOT_CONFIGURED}</p>}
      <div className="guide-actions">
        {w.state === 'downloading' ? (
          <button type="button" disabled={busy} onClick={() => void modelAction('cancel')}>
            Cancel download
          </button>
        ) : w.state === 'installed' ? (
          isSelected ? (
            <span className="guide-badge">Selected</span>
          ) : (
            <button type="button" className="guide-primary" disabled={busy} onClick={() => void choose(view, 'local', m.id)}>
              Use this model
            </button>
          )
        ) : w.state === 'verifying' || !obtainable ? null : (
          <button type="button" className="guide-primary" disabled={busy} onClick={() => void modelAction('download')}>
            {kept !== 0 ? `Resume download (${formatBytes(kept)} kept)` : `Download ${size}`}
          </button>
        )}
      </div>
      {sizes.length > 1 && (
        <div className="guide-actions guide-choices" role="group" aria-label="Other sizes">
          <span>Other sizes:</span>
          {sizes.map((s) => (
            <button key={s.id} type="button" aria-pressed={s.id === m.id} onClick={() => setPick(s.id)}>
              {`${s.display_name} · ${precisionOf(s)} · ${formatBytes(s.bytes)}`}
            </button>
          ))}
        </div>
      )}
      <p className="guide-muted">{status}</p>
      {worker.state === 'failed' && (
        <button type="button" disabled={busy} onClick={() => void act(async () => poller.apply(await poller.client.runtimeAction('retry')))}>
          Retry loading
        </button>
      )}
      <p className="guide-muted">The full library, imports and CPU/GPU choice live in Settings → Speech engine.</p>
    </section>
  );
}

function CloudRow({
  entry,
  selection,
  chosen,
  busy,
  checking,
  onKey,
  onCheck,
  onUse,
}: {
  entry: CloudEntry;
  selection: { provider: string; model: string };
  // The saved selection's provider: drawn as the chosen one.
  chosen: boolean;
  busy: boolean;
  checking: boolean;
  onKey: () => void;
  onCheck: () => void;
  onUse: (model: string) => void;
}) {
  const label = providerLabel(entry.provider);
  const [model, setModel] = useState(() => (selection.provider === entry.provider && entry.models.includes(selection.model) ? selection.model : entry.models[0]!));
  const key = describeKey(entry, checking);
  const stored = hasStoredKey(entry);
  return (
    <div className={chosen ? 'guide-cloud-row chosen' : 'guide-cloud-row'} role="group" aria-label={label}>
      <div className="guide-actions">
        <b>{label}</b>
        <KeyPill status={key} />
      </div>
      <p className="guide-muted">{key.text + (stored && !entry.verified ? ' The next step is its first real dictation.' : '')}</p>
      <label>
        {`${label} model `}
        <select value={model} onChange={(e) => setModel(e.target.value)}>
          {entry.models.map((m) => (
            <option key={m}>{m}</option>
          ))}
        </select>
      </label>
      <div className="guide-actions">
        <button type="button" disabled={busy} onClick={onKey}>
          {stored ? 'Replace key…' : 'Add key…'}
        </button>
        <button type="button" disabled={busy || !stored || checking} onClick={onCheck}>
          Check key
        </button>
        <button type="button" className="guide-primary" aria-pressed={chosen} disabled={busy || !stored} onClick={() => onUse(model)}>
          {`Use ${label}`}
        </button>
      </div>
    </div>
  );
}
