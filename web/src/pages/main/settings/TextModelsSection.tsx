import { ChevronDown, ChevronRight, Copy } from 'lucide-react';
import { useContext, useEffect, useMemo, useRef, useState } from 'react';
import { PRODUCT_NAME } from '../../../bridge/product';
import { failureText } from '../../../core/link';
import { ProvidersPoller } from '../../../modes/providers';
import { PreferencesClient } from '../../../preferences/client';
import { CATALOGUE_NOT_CONFIGURED, downloadable } from '../../../setup/catalogue-source';
import { describeKey } from '../../../setup/keys';
import { KeyPill } from '../../../setup/KeyPill';
import '../../../setup/setup.css';
import { localModelsApi, type LocalAction } from '../../../text-models/client';
import {
  checksumLine,
  cloudRows,
  cloudStatus,
  downloadPercent,
  installed,
  modelFacts,
  pinnedSource,
  processorDetail,
  PROCESSORS,
  rowAction,
  statusLine,
  working,
  type LocalTextModel,
  type LocalView,
  type Processor,
} from '../../../text-models/model';
import { clipboardCopy } from '../../../ui/clipboard';
import { ModalDialog } from '../../../ui/ModalDialog';
import { useStore } from '../../../ui/use-store';
import { Segmented, SettingRow, SettingsSection } from '../../../ui/Settings';
import { useKeyStates } from './key-states';
import { AlertLine } from './PreferencesLines';
import { SettingsContext } from './SettingsWindow';
import './sections.css';

export const LOCAL_POLL_MS = 1500;
const preferences = new PreferencesClient();

// "Text models": the local text models with their processor, and the cloud text providers with
// their key state. The local view is polled every 1.5 s while mounted; the key states every 5 s
// only while the cloud side is shown.
export function TextModelsSection() {
  const api = useContext(SettingsContext);
  const [side, setSide] = useState<'local' | 'cloud'>('local');
  const [view, setView] = useState<LocalView | null>(null);
  const [error, setError] = useState('');
  const [loadError, setLoadError] = useState('');
  const [busy, setBusy] = useState(false);
  const [expanded, setExpanded] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<LocalTextModel | null>(null);
  const mounted = useRef(true);
  const keys = useKeyStates(side === 'cloud');
  const poller = useMemo(() => new ProvidersPoller(), []);
  const choices = useStore(poller);
  const { copied, copy } = clipboardCopy();

  useEffect(() => {
    poller.start();
    return () => poller.stop();
  }, [poller]);

  useEffect(() => {
    mounted.current = true;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const round = async () => {
      try {
        const next = await localModelsApi.view();
        if (mounted.current) {
          setView(next);
          setLoadError('');
        }
      } catch (e) {
        // The last view stays.
        if (mounted.current) setLoadError(failureText(e) ?? 'Text models could not be read.');
      }
      if (mounted.current) timer = setTimeout(() => void round(), LOCAL_POLL_MS);
    };
    void round();
    return () => {
      mounted.current = false;
      if (timer !== null) clearTimeout(timer);
    };
  }, []);

  const run = async (work: () => Promise<LocalView | null>) => {
    setBusy(true);
    setError('');
    try {
      const next = await work();
      if (mounted.current && next !== null) setView(next);
    } catch (e) {
      if (mounted.current) setError(failureText(e) ?? 'The text model action failed.');
    } finally {
      if (mounted.current) setBusy(false);
    }
  };
  const act = (id: string, action: LocalAction) => void run(() => localModelsApi.act(id, action));
  const importWeights = (id: string) =>
    void run(async () => {
      await preferences.importModel(id);
      return localModelsApi.view();
    });

  // Said once for the section; the rows then offer no download that can only fail.
  const noDownloads = view !== null && view.models.some((m) => !installed(m) && !downloadable(m.source_url));
  const keyStates = keys.error === '' ? (keys.cloud ?? []) : [];
  const rows = cloudRows(choices, keyStates);

  return (
    <>
      <SettingsSection title="Text models for Super and Command">
        <SettingRow title="Where text processing runs">
          <Segmented
            label="Where text processing runs"
            options={[
              { id: 'local', label: 'Local' },
              { id: 'cloud', label: 'Cloud' },
            ]}
            value={side}
            disabled={busy}
            onChange={(id) => setSide(id === 'cloud' ? 'cloud' : 'local')}
          />
        </SettingRow>
      </SettingsSection>
      <AlertLine text={loadError} />
      <AlertLine text={error} />
      {side === 'local' && view !== null && (
        <>
          {!view.supported && (
            <div className="ui-card">
              <b>Not available on this platform</b>
              <p>Packaged local text inference is not available on this platform in this build.</p>
              {noDownloads && <p>{CATALOGUE_NOT_CONFIGURED}</p>}
            </div>
          )}
          {view.supported && noDownloads && <p className="settings-note">{CATALOGUE_NOT_CONFIGURED}</p>}
          <SettingsSection title="Local text models">
            {view.models.map((m) => {
              const action = rowAction(m);
              const percent = downloadPercent(m);
              const open = expanded === m.id;
              const locked = busy || working(m);
              return (
                <div key={m.id} className="setting-row stacked text-model-row">
                  <div className="text-model-head">
                    <button type="button" className="text-model-toggle" aria-expanded={open} onClick={() => setExpanded(open ? null : m.id)}>
                      {open ? <ChevronDown aria-hidden="true" size={14} /> : <ChevronRight aria-hidden="true" size={14} />}
                      <b>{m.display_name}</b>
                      {installed(m) && <span className="setup-badge tone-ok">Installed</span>}
                    </button>
                    <div className="setting-control">
                      {action?.kind === 'cancel' && (
                        <button type="button" disabled={busy} onClick={() => act(m.id, 'cancel')}>
                          Cancel download
                        </button>
                      )}
                      {action?.kind === 'verifying' && <span className="setup-badge">Verifying…</span>}
                      {action?.kind === 'download' && (
                        <button type="button" disabled={busy} onClick={() => act(m.id, 'download')}>
                          {action.label}
                        </button>
                      )}
                    </div>
                  </div>
                  <p className="settings-note">{modelFacts(m)}</p>
                  <p className="settings-note">{statusLine(m)}</p>
                  {percent !== null && (
                    <div className="setup-progress" role="progressbar" aria-label={`Downloading ${m.display_name}`} aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
                      <span style={{ width: `${percent}%` }} />
                    </div>
                  )}
                  {open && (
                    <div className="text-model-details">
                      <p>{m.notes}</p>
                      <p className="settings-note">
                        {checksumLine(m)} Pinned source: <span className="selectable">{pinnedSource(m.source_url)}</span>{' '}
                        <button type="button" className="ui-icon-button" aria-label="Copy pinned source" onClick={() => void copy(pinnedSource(m.source_url), m.id)}>
                          <Copy aria-hidden="true" size={14} />
                        </button>
                        {copied === m.id && <span role="status">Copied</span>}
                      </p>
                      <div className="setting-control">
                        <button type="button" disabled={locked} onClick={() => importWeights(m.id)}>
                          Import GGUF…
                        </button>
                        <button type="button" disabled={locked} onClick={() => act(m.id, 'verify')}>
                          Verify
                        </button>
                        <button type="button" className="danger" disabled={locked} onClick={() => setDeleting(m)}>
                          Delete text model
                        </button>
                      </div>
                    </div>
                  )}
                </div>
              );
            })}
            <SettingRow title="Processor for text processing" detail={processorDetail(view)}>
              <select aria-label="Processor for text processing" value={view.requested} disabled={busy} onChange={(e) => void run(() => localModelsApi.processor(e.target.value as Processor))}>
                {PROCESSORS.map((p) => (
                  <option key={p.id} value={p.id}>
                    {p.label}
                  </option>
                ))}
              </select>
            </SettingRow>
          </SettingsSection>
        </>
      )}
      {side === 'cloud' && (
        <SettingsSection title="Cloud text providers" note="One key per provider serves transcription, text processing and cleanup. Keys are added, checked and removed in Settings › API keys.">
          {rows.length === 0 && <p className="settings-note">Loading cloud text providers…</p>}
          {rows.map((row) => {
            const status = row.key === null ? null : describeKey(row.key, keys.checking.includes(row.provider));
            return (
              <div key={row.provider} className="setting-row stacked" data-provider={row.provider}>
                <div className="text-model-head">
                  <b>{row.name}</b>
                  {status !== null ? (
                    <>
                      {row.stored && <span className="setup-badge tone-ok">Key stored</span>}
                      <KeyPill status={status} />
                    </>
                  ) : (
                    <span className={row.stored ? 'setup-badge tone-ok' : 'setup-badge tone-bad'}>{row.stored ? 'Key stored' : 'No key'}</span>
                  )}
                  <button type="button" onClick={() => api?.openKeys(row.provider)}>
                    {row.stored ? 'Manage key' : 'Set up key'}
                  </button>
                </div>
                <p className="settings-note">{row.models.join(' · ')}</p>
                <p className="settings-note">{cloudStatus(row, status?.text ?? '')}</p>
              </div>
            );
          })}
        </SettingsSection>
      )}
      <p className="settings-note">
        These are separate from the speech model: this one rewrites a transcript, that one hears it. Nothing here is selected — a mode picks its own text model, and custom cloud models are added there
        with Manage custom models.
      </p>
      <button type="button" onClick={() => api?.openSection('modes')}>
        Open Modes
      </button>
      {deleting !== null && (
        <ModalDialog title="Delete text model" onClose={() => setDeleting(null)}>
          <p>{`Delete ${PRODUCT_NAME}’s copy of ${deleting.display_name}? Modes that use it keep the assignment and will need it downloaded again.`}</p>
          <div className="settings-confirm">
            <button type="button" onClick={() => setDeleting(null)}>
              Keep model
            </button>
            <button
              type="button"
              className="danger"
              onClick={() => {
                const id = deleting.id;
                setDeleting(null);
                act(id, 'delete');
              }}
            >
              Confirm deletion
            </button>
          </div>
        </ModalDialog>
      )}
    </>
  );
}
