import { useContext, useEffect, useRef, useState } from 'react';
import { failureText, nativeLink } from '../../../core/link';
import { modesApi } from '../../../bridge/modes';
import { readSettings, type ModeSettings } from '../../../modes/catalog';
import { PreferencesClient } from '../../../preferences/client';
import { cleanupProvider, keyRows, missingKeyAlert, providerUses, removalQuestion, usesLine } from '../../../provider-keys/model';
import { describeKey, hasStoredKey } from '../../../setup/keys';
import { KeyPill } from '../../../setup/KeyPill';
import { providerLabel } from '../../../setup/labels';
import '../../../setup/setup.css';
import type { CloudEntry } from '../../../setup/view';
import { ModalDialog } from '../../../ui/ModalDialog';
import { ProviderLogo } from '../../../ui/ProviderLogo';
import { useSectionInputs } from './inputs';
import { useKeyStates } from './key-states';
import { AlertLine, StatusLine } from './PreferencesLines';
import { SettingsContext } from './SettingsWindow';
import './sections.css';

const preferences = new PreferencesClient();

// "API keys": one row per cloud provider with its key state and what uses it. Keys are typed only
// into the native dialog; the page only asks for it and reloads the states afterwards.
export function KeysSection() {
  const api = useContext(SettingsContext);
  const { settings } = useSectionInputs();
  const keys = useKeyStates(true);
  const [modes, setModes] = useState<ModeSettings | null>(null);
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState('');
  const [error, setError] = useState('');
  const [removing, setRemoving] = useState<string | null>(null);
  const list = useRef<HTMLUListElement>(null);
  const focusedFor = useRef<string | null>(null);
  const mounted = useRef(true);
  const focus = api?.keysProvider ?? null;

  useEffect(() => {
    mounted.current = true;
    modesApi.settings().then(
      (m) => mounted.current && setModes(readSettings(m)),
      () => {},
    );
    return () => {
      mounted.current = false;
    };
  }, []);

  // Focus the provider the window asked for, once per request, as soon as the list is there.
  useEffect(() => {
    if (focus === null) {
      focusedFor.current = null;
      return;
    }
    if (keys.cloud === null || focusedFor.current === focus) return;
    const row = list.current?.querySelector<HTMLElement>(`[data-provider="${CSS.escape(focus)}"]`);
    if (row === null || row === undefined) return;
    focusedFor.current = focus;
    row.scrollIntoView({ block: 'nearest' });
    row.querySelector<HTMLButtonElement>('button:not(:disabled)')?.focus();
  }, [focus, keys.cloud]);

  const facts = { speechProvider: settings.transcription.selection.provider, cleanupProvider: cleanupProvider(settings.transcription.cleanup), modes };
  const act = async (work: () => Promise<void>, fallback: string) => {
    setBusy(true);
    setError('');
    try {
      await work();
    } catch (e) {
      if (mounted.current) setError(failureText(e) ?? fallback);
    } finally {
      if (mounted.current) setBusy(false);
    }
  };
  const prompt = (provider: string) =>
    act(async () => {
      const name = providerLabel(provider);
      setStatus('');
      const answer = await preferences.promptCredential(provider);
      await keys.reload();
      if (answer !== 'saved') return;
      setStatus(`${name} key stored. Checking it with ${name}…`);
      await keys.check(provider);
      if (mounted.current) setStatus(`${name} key stored.`);
    }, 'The key dialog could not be opened.');
  const remove = (provider: string) =>
    act(async () => {
      setStatus('');
      await preferences.removeCredential(provider);
      await keys.reload();
      if (mounted.current) setStatus(`${providerLabel(provider)} key removed.`);
    }, 'The key could not be removed.');
  const keyPage = (provider: string) =>
    nativeLink.invoke('legal_open', { kind: `key-${provider}` }).catch((e: unknown) => setError(failureText(e) ?? `The ${providerLabel(provider)} key page could not be opened.`));

  const row = (entry: CloudEntry) => {
    const uses = providerUses(entry.provider, facts);
    const name = providerLabel(entry.provider);
    const state = describeKey(entry, keys.checking.includes(entry.provider));
    const stored = hasStoredKey(entry);
    const alert = missingKeyAlert(entry, uses);
    return (
      <li key={entry.provider} data-provider={entry.provider} className={focus === entry.provider ? 'setting-row stacked provider-row focused' : 'setting-row stacked provider-row'}>
        <div className="text-model-head">
          <span className="setting-control">
            <ProviderLogo id={entry.provider} />
            <b>{name}</b>
            <KeyPill status={state} />
          </span>
        </div>
        <p className="settings-note">
          {entry.models.length > 0 ? 'Speech and text models' : 'Text models'}
          {usesLine(uses)}
        </p>
        <p className="settings-note">{state.text}</p>
        {alert !== null && (
          <p className="settings-note alert" role="alert">
            {alert}
          </p>
        )}
        <div className="setting-control">
          <button type="button" disabled={busy} onClick={() => void prompt(entry.provider)}>
            {stored ? 'Replace key…' : 'Add key…'}
          </button>
          <button type="button" disabled={busy || state.checking || !stored} onClick={() => void keys.check(entry.provider)}>
            Check key
          </button>
          {entry.credential === 'protected_store' && (
            <button type="button" disabled={busy} onClick={() => setRemoving(entry.provider)}>
              Remove key…
            </button>
          )}
          {!stored && (
            <button type="button" disabled={busy} onClick={() => void keyPage(entry.provider)}>
              Get a key
            </button>
          )}
        </div>
      </li>
    );
  };

  return (
    <>
      <p className="settings-note">
        Your own key for each cloud provider. One key serves transcription, text processing and cleanup. It is typed into a native dialog and kept in your system's protected storage; it never passes
        through this window.
      </p>
      <section className="settings-group">
        <h3>Providers</h3>
        {keys.cloud === null && keys.error === '' && <p className="settings-note">Loading provider keys…</p>}
        <AlertLine text={keys.error} />
        {keys.cloud !== null && (
          <ul ref={list} aria-label="Provider keys" className="settings-card provider-keys">
            {keyRows(keys.cloud).map(row)}
          </ul>
        )}
      </section>
      <StatusLine text={status} />
      <AlertLine text={error} />
      <p className="settings-note">
        Choose where keys are used in{' '}
        <button type="button" className="link-button" onClick={() => api?.openSection('engine')}>
          Speech engine
        </button>
        ,{' '}
        <button type="button" className="link-button" onClick={() => api?.openSection('text')}>
          Text models
        </button>{' '}
        and{' '}
        <button type="button" className="link-button" onClick={() => api?.openSection('general')}>
          Transcript cleanup
        </button>
        .
      </p>
      {removing !== null && (
        <ModalDialog title={`Remove the ${providerLabel(removing)} key?`} onClose={() => setRemoving(null)}>
          <p>{removalQuestion(removing, providerUses(removing, facts))}</p>
          <div className="settings-confirm">
            <button type="button" onClick={() => setRemoving(null)}>
              Keep key
            </button>
            <button
              type="button"
              className="danger"
              onClick={() => {
                const provider = removing;
                setRemoving(null);
                void remove(provider);
              }}
            >
              Remove key
            </button>
          </div>
        </ModalDialog>
      )}
    </>
  );
}
