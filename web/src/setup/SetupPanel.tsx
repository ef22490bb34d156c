import { ChevronRight, KeyRound } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { PRODUCT_NAME } from '../bridge/product';
import { findCapabilities, pageCatalog, type InputLanguage } from '../catalog/catalog';
import { ProblemBox } from '../ui/ProblemBox';
import { Segmented, SettingRow, SettingsSection } from '../ui/Settings';
import { useStore } from '../ui/use-store';
import { describeKey, hasStoredKey } from './keys';
import { KeyPill } from './KeyPill';
import { backendLabel, formatGiB, providerLabel, setupLanguageLabel } from './labels';
import { LocalModelList } from './LocalModelList';
import { fallbackSentence, restartNote, runtimeMessage, workerMessage, workerSentence } from './messages';
import { defaultPanelDeps, settingsProblem, SetupPanelModel, type PanelDeps, type PanelState } from './panel';
import { savedLanguage, type CloudEntry, type ExecutionChoice, type SetupView } from './view';
import './setup.css';

export interface SetupPanelProps {
  pollMs?: number;
  onSettingsSaved?: (settings: unknown) => void;
  capabilityIssue?: string | null;
  onOpenKeys?: (provider: string) => void;
  importWeights?: (model: string) => Promise<unknown>;
  // Tests and the guide hand in their own client and clock.
  deps?: Partial<PanelDeps>;
}

export function SetupPanel({ pollMs = 2000, onSettingsSaved, capabilityIssue, onOpenKeys, importWeights, deps }: SetupPanelProps) {
  // One model per mounted panel: everything it knew is forgotten when the section goes away.
  const [model] = useState(
    () =>
      new SetupPanelModel(
        defaultPanelDeps({
          pollMs,
          onSettingsSaved: (s) => onSettingsSaved?.(s),
          ...(importWeights === undefined ? {} : { importWeights }),
          ...deps,
        }),
      ),
  );
  useEffect(() => {
    void model.load();
    return () => model.dispose();
  }, [model]);
  const state = useStore(model);

  if (state.loadError !== null) {
    return (
      <ProblemBox
        title="Transcription setup could not be loaded"
        detail={state.loadError}
        keeps="Recording still works and keeps your audio."
        onRetry={() => void model.load()}
        retryLabel="Retry loading"
      />
    );
  }
  const view = state.view;
  if (view === null) {
    return (
      <SettingsSection title="Transcription setup">
        <SettingRow title="Loading" detail={<span role="status">Loading transcription setup…</span>} />
      </SettingsSection>
    );
  }
  const language = model.shownLanguage();
  return (
    <div className="setup-panel">
      {view.first_run && (
        <div className="setup-intro">
          <span className="setup-badge tone-accent">First run</span>
          <p>{`Choose how ${PRODUCT_NAME} transcribes. Recording already works and keeps your audio; transcription starts once a model is ready.`}</p>
        </div>
      )}
      <ActiveEngineCard model={model} state={state} view={view} language={language} capabilityIssue={capabilityIssue ?? null} />
      <SettingsSection title="Change engine">
        <SettingRow title="Where transcription runs">
          <Segmented
            label="Where transcription runs"
            options={[
              { id: 'local', label: 'Local' },
              { id: 'cloud', label: 'Cloud' },
            ]}
            value={state.side ?? 'local'}
            disabled={state.busy}
            onChange={(id) => model.setSide(id === 'cloud' ? 'cloud' : 'local')}
          />
        </SettingRow>
        <div className="setup-side">
          {state.side === 'cloud' ? (
            <CloudSide model={model} state={state} view={view} language={language} {...(onOpenKeys === undefined ? {} : { onOpenKeys })} />
          ) : (
            <LocalModelList
              view={view}
              language={language}
              busy={state.busy}
              run={(id, action) => void model.modelAction(id, action)}
              onUse={(id) => void model.chooseEngine({ provider: 'local', model: id })}
              {...(importWeights === undefined ? {} : { onImport: (id: string) => void model.importWeights(id) })}
            />
          )}
        </div>
      </SettingsSection>
      <Advanced model={model} state={state} view={view} />
      {state.actionError !== null && (
        <p role="alert" className="setup-alert">
          {state.actionError}
        </p>
      )}
      {state.notice !== null && (
        <p role="status" className="setup-notice">
          {state.notice}
        </p>
      )}
    </div>
  );
}

interface PartProps {
  model: SetupPanelModel;
  state: PanelState;
  view: SetupView;
}

const STATUS: Record<string, [string, 'ok' | 'bad' | null]> = {
  ready: ['Loaded', 'ok'],
  starting: ['Loading', null],
  stopping: ['Unloading', null],
  failed: ['Failed to load', 'bad'],
  missing_weights: ['Weights missing', 'bad'],
  missing_runtime: ['Runtime missing', 'bad'],
  idle: ['Not loaded', null],
};

function ActiveEngineCard({ model, state, view, language, capabilityIssue }: PartProps & { language: InputLanguage; capabilityIssue: string | null }) {
  const selection = view.settings.transcription.selection;
  const worker = view.runtime.worker;
  const saved = savedLanguage(view);
  const problem = settingsProblem(pageCatalog, view.settings);
  const preset = pageCatalog.presets.find((p) => p.id === language);
  let body;
  if (selection.provider === 'local') {
    const name = view.models.find((m) => m.id === selection.model)?.display_name ?? selection.model;
    const [status, tone] = STATUS[worker.state] ?? ['Not loaded', null];
    const retry = worker.state === 'failed' || worker.state === 'missing_weights' || (worker.state === 'idle' && !view.first_run);
    const fallback = view.runtime.execution?.fallback_reason ?? null;
    body = (
      <>
        <div className="setup-engine-head">
          <b className="setup-engine-name">{name}</b>
          <span className="setup-badge">Local</span>
          {worker.state === 'ready' && worker.model === selection.model && <span className="setup-badge">{backendLabel(worker.backend)}</span>}
          <span className={`setup-badge${tone ? ` tone-${tone}` : ''}`}>
            <span className={`setup-dot${tone ? ` ${tone}` : ''}`} aria-hidden="true" />
            {status}
          </span>
        </div>
        <p className="setup-muted">{workerSentence(view.runtime)}</p>
        {fallback !== null && <p className="setup-muted">{fallbackSentence(fallback)}</p>}
        {worker.state === 'failed' && (
          <p role="alert" className="setup-alert">
            {workerMessage(worker.error) + restartNote(worker.restarts)}
          </p>
        )}
        {worker.state === 'missing_runtime' && (
          <p role="alert" className="setup-alert">
            {runtimeMessage(worker.detail)}
          </p>
        )}
        <div className="setup-actions">
          {worker.state === 'ready' && (
            <button type="button" disabled={state.busy} onClick={() => void model.runtimeAction('stop')}>
              Unload model
            </button>
          )}
          {retry && (
            <button type="button" disabled={state.busy} onClick={() => void model.runtimeAction('retry')}>
              Retry loading model
            </button>
          )}
        </div>
      </>
    );
  } else {
    const entry = view.cloud.find((c) => c.provider === selection.provider);
    const key = entry ? describeKey(entry, state.checking.includes(entry.provider)) : null;
    body = (
      <>
        <div className="setup-engine-head">
          <b className="setup-engine-name">{selection.model}</b>
          <span className="setup-badge">{providerLabel(selection.provider)}</span>
          <span className="setup-badge">Cloud</span>
          {key !== null && <KeyPill status={key} />}
        </div>
        {key !== null && <p className="setup-muted">{key.text}</p>}
      </>
    );
  }
  const issue = problem !== null ? `${problem} Choose a compatible model or change the speech language.` : capabilityIssue;
  return (
    <section className="setup-engine" aria-label="Active engine">
      {body}
      <div className="setup-language">
        <span>I dictate in</span>
        <Segmented
          label="Speech language"
          options={pageCatalog.presets.map((p) => ({ id: p.id, label: p.label }))}
          value={language}
          disabled={state.busy}
          onChange={(id) => void model.changeLanguage(id as InputLanguage)}
        />
      </div>
      <p className="setup-muted">
        {state.pending !== null
          ? `Still transcribing in ${setupLanguageLabel(saved)}. ${setupLanguageLabel(state.pending)} needs a model that supports it — pick one below and both are saved together.`
          : (preset?.description ?? '')}
      </p>
      {issue !== null && issue !== undefined && (
        <p role="alert" className="setup-alert">
          {issue}
        </p>
      )}
    </section>
  );
}

function CloudSide({ model, state, view, language, onOpenKeys }: PartProps & { language: InputLanguage; onOpenKeys?: (provider: string) => void }) {
  const offered = view.cloud.filter((c) => c.models.length > 0);
  return (
    <div className="setup-cloud">
      {offered.map((entry) => (
        <CloudProviderRow key={entry.provider} model={model} state={state} view={view} entry={entry} language={language} {...(onOpenKeys === undefined ? {} : { onOpenKeys })} />
      ))}
      <p className="setup-muted">
        {`Audio is sent through your ${PRODUCT_NAME} backend to the provider. Keys are added, checked and removed in Settings › API keys, and stay in the native protected store or the server environment.`}
      </p>
    </div>
  );
}

function CloudProviderRow({
  model,
  state,
  view,
  entry,
  language,
  onOpenKeys,
}: PartProps & { entry: CloudEntry; language: InputLanguage; onOpenKeys?: (provider: string) => void }) {
  const selection = view.settings.transcription.selection;
  const [chosen, setChosen] = useState(() => (selection.provider === entry.provider && entry.models.includes(selection.model) ? selection.model : entry.models[0]!));
  const label = providerLabel(entry.provider);
  const key = describeKey(entry, state.checking.includes(entry.provider));
  const stored = hasStoredKey(entry);
  const row = useMemo(() => findCapabilities(pageCatalog, { provider: entry.provider, model: chosen }), [entry.provider, chosen]);
  const supported = row !== null && row.input_languages.includes(language);
  return (
    <div className="setup-cloud-row" role="group" aria-label={label}>
      <div className="setup-engine-head">
        <KeyRound aria-hidden="true" size={16} />
        <b>{label}</b>
        {stored && <span className="setup-badge">Key stored</span>}
        <KeyPill status={key} />
        {entry.selected && <span className="setup-badge">Selected</span>}
      </div>
      <p className="setup-muted">{key.text}</p>
      <label>
        {`${label} model `}
        <select value={chosen} onChange={(e) => setChosen(e.target.value)}>
          {entry.models.map((m) => (
            <option key={m} value={m}>
              {m}
            </option>
          ))}
        </select>
      </label>
      {!supported && (
        <p className="setup-muted">{`${label} does not support ${setupLanguageLabel(language)} for ${chosen}, so it cannot be selected while you dictate in that language.`}</p>
      )}
      <div className="setup-actions">
        <button type="button" className={stored ? undefined : 'setup-primary'} onClick={() => onOpenKeys?.(entry.provider)}>
          {stored ? 'Manage key' : 'Set up key'}
        </button>
        <button
          type="button"
          className="setup-primary"
          disabled={state.busy || !stored || !supported}
          onClick={() => void model.chooseEngine({ provider: entry.provider, model: chosen })}
        >
          {`Use ${label}`}
        </button>
      </div>
    </div>
  );
}

function Advanced({ model, state, view }: PartProps) {
  const [open, setOpen] = useState(false);
  const { execution, hardware, models_dir, external_server } = view.runtime;
  const ram = hardware?.available_ram_bytes ?? null;
  const word = (yes: boolean) => (yes ? 'installed' : 'missing');
  return (
    // A native disclosure: its rows stay in the page while closed, so the settings search finds
    // them and opens it to show one.
    <details className="setup-advanced" onToggle={(e) => setOpen(e.currentTarget.open)}>
      <summary className="setup-disclosure" aria-expanded={open}>
        <ChevronRight aria-hidden="true" size={14} className="disclosure" />
        Advanced
      </summary>
      <div className="settings-card">
        {execution !== undefined && (
          <SettingRow
            title="Processor for speech recognition"
            detail={`Automatic keeps the same model if GPU startup or execution fails. CPU and GPU modes require their respective runtimes. CPU runtime: ${word(execution.cpu_available)}. GPU runtime: ${word(execution.gpu_available)}. A runtime file does not prove device readiness.`}
          >
            <select
              aria-label="Processor for speech recognition"
              value={execution.requested}
              disabled={state.busy || external_server}
              onChange={(e) => void model.saveExecution(e.target.value as ExecutionChoice)}
            >
              <option value="automatic">Automatic (GPU, then CPU)</option>
              <option value="cpu">CPU</option>
              <option value="gpu">GPU (Vulkan required)</option>
            </select>
          </SettingRow>
        )}
        <SettingRow
          title="This computer"
          detail={
            hardware === undefined
              ? 'Hardware details are unavailable on this platform.'
              : `${hardware.architecture} · ${hardware.cpu_threads} CPU threads${ram === null ? '' : ` · ${formatGiB(ram)} GiB RAM currently available`}`
          }
        />
        {models_dir !== undefined && (
          <SettingRow title="Models folder" detail="Where verified weights are kept on this server.">
            <code>{models_dir}</code>
          </SettingRow>
        )}
      </div>
    </details>
  );
}
