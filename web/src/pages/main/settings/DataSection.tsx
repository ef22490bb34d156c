import { RefreshCw } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { PRODUCT_NAME } from '../../../bridge/product';
import { isRecord } from '../../../bridge/api';
import { failureText, nativeLink } from '../../../core/link';
import { forgetStoredAttempts, OPEN_FAILED } from '../../../jobs/attempt-store';
import { PreferencesClient } from '../../../preferences/client';
import {
  barLabel,
  binarySize,
  CACHE_UNCLEARED,
  CACHE_UNOPENED,
  clearedIds,
  consequence,
  FREE_FAILED,
  HISTORY_FAILED,
  keptLine,
  localMidnight,
  NOT_IDLE,
  previewQuestion,
  readPreview,
  readStorageStatus,
  sessionIdle,
  usageParts,
  type From,
  type StoragePreview,
  type StorageStatus,
  type What,
} from '../../../storage-settings/model';
import { ModalDialog } from '../../../ui/ModalDialog';
import { Segmented, SettingRow, SettingsSection } from '../../../ui/Settings';
import { useSectionInputs } from './inputs';
import { AlertLine } from './PreferencesLines';
import './sections.css';

const preferences = new PreferencesClient();
const pageWindow = () => window as unknown as Record<string, unknown>;
const reloadPage = () => window.location.reload();

// The transcript cache's own failure, told apart from the deletion's.
async function clearCache(ids: readonly string[] | 'all'): Promise<void> {
  try {
    await forgetStoredAttempts(ids);
  } catch (error) {
    throw new Error(error instanceof Error && error.message === OPEN_FAILED ? CACHE_UNOPENED : CACHE_UNCLEARED);
  }
}

const INFO: readonly { title: string; rows: readonly [string, string][] }[] = [
  {
    title: 'Where processing happens',
    rows: [
      ['Speech and text models are separate choices', 'The speech model hears your audio; a text model only ever sees the transcript. Each runs on this computer or at the cloud provider you chose for it.'],
      ['Processing while you speak', 'Modes that process while you speak send partial transcripts to their text model before you stop, so the result is ready sooner.'],
      ['Optional application, selected-text and clipboard context', 'A mode sends the name of the application, the selected text or the clipboard only when you turn that context on for it.'],
    ],
  },
  {
    title: `Copies outside ${PRODUCT_NAME}`,
    rows: [
      [
        'Optional account sync',
        'When you sign in and turn it on, transcript text, settings and the dictionary sync to your account’s cloud database, where the service can read them. Deleting here does not erase cloud copies; use Account → Delete cloud data.',
      ],
      ['Clipboard, exports and backups', 'Text you copy, export or back up lives on outside this application and is not removed by deleting here.'],
      ['Cloud providers and updates', 'What a cloud provider received is kept under its own policy. Update checks send only the installed version.'],
    ],
  },
  {
    title: 'Processing context',
    rows: [
      ['Selected text, application and clipboard context', 'Captured context is stored with its dictation so a mode can be run again, and is deleted with that dictation’s history.'],
      ['Delete audio or delete history', 'Deleting audio keeps transcripts readable; deleting history removes the transcripts, attempts and captured context too.'],
    ],
  },
  {
    title: 'Security reports',
    rows: [
      [
        'Report a suspected vulnerability privately',
        'E-mail the security address from About › Report a security issue with the version, platform and the steps. Use invented text or synthetic audio; never send keys, private recordings or transcripts.',
      ],
    ],
  },
];

// "Privacy & data": where the data is and goes, how much space it takes, and freeing space after a
// preview, never while a dictation runs. A deletion ends in a reload of the page.
export function DataSection() {
  const { recordings } = useSectionInputs();
  const [root, setRoot] = useState<string | null>(null);
  const [rootFailed, setRootFailed] = useState(false);
  const [folderError, setFolderError] = useState('');
  const [status, setStatus] = useState<StorageStatus | null>(null);
  const [measuring, setMeasuring] = useState(true);
  const [measureError, setMeasureError] = useState('');
  const [what, setWhat] = useState<What>('audio');
  const [from, setFrom] = useState<From>('before-today');
  const [preview, setPreview] = useState<StoragePreview | null>(null);
  const [everything, setEverything] = useState(false);
  const [working, setWorking] = useState(false);
  const [error, setError] = useState('');
  const mounted = useRef(true);

  const measure = async () => {
    setMeasuring(true);
    setMeasureError('');
    try {
      const next = readStorageStatus(await nativeLink.invoke('storage_status'));
      if (next === null) throw new Error('invalid');
      if (mounted.current) setStatus(next);
    } catch {
      if (mounted.current) setMeasureError('Storage usage could not be measured. Try again in a moment.');
    } finally {
      if (mounted.current) setMeasuring(false);
    }
  };

  useEffect(() => {
    mounted.current = true;
    nativeLink.invoke('data_location').then(
      (value) => {
        if (!mounted.current) return;
        if (isRecord(value) && typeof value.root === 'string') setRoot(value.root);
        else setRootFailed(true);
      },
      () => mounted.current && setRootFailed(true),
    );
    void measure();
    return () => {
      mounted.current = false;
    };
  }, []);

  const choose = (change: () => void) => {
    change();
    setPreview(null);
    setEverything(false);
    setError('');
  };

  const review = async () => {
    if (!sessionIdle(pageWindow())) {
      setError(NOT_IDLE);
      return;
    }
    setError('');
    if (what === 'history' && from === 'everything') {
      setEverything(true);
      return;
    }
    setWorking(true);
    try {
      const answer = readPreview(await nativeLink.invoke('storage_preview', { beforeMs: from === 'everything' ? null : localMidnight(new Date()), history: what === 'history' }));
      if (answer === null) throw new Error(FREE_FAILED);
      if (mounted.current) setPreview(answer);
    } catch (e) {
      if (mounted.current) setError(failureText(e) ?? FREE_FAILED);
    } finally {
      if (mounted.current) setWorking(false);
    }
  };

  // Runs a deletion behind the idle gate; on failure the native side resumes history work.
  const deleteWith = async (run: () => Promise<void>, fallback: string) => {
    if (!sessionIdle(pageWindow())) {
      setError(NOT_IDLE);
      return;
    }
    setWorking(true);
    setError('');
    try {
      await run();
      reloadPage();
    } catch (e) {
      nativeLink.invoke('history_resume').catch(() => {});
      if (mounted.current) setError(failureText(e) ?? fallback);
    } finally {
      if (mounted.current) setWorking(false);
    }
  };
  const deletePreview = (p: StoragePreview) =>
    deleteWith(async () => {
      const cleared = clearedIds(await nativeLink.invoke('storage_clear', { previewId: p.id }));
      if (cleared.history) await clearCache(cleared.ids);
    }, FREE_FAILED);
  const deleteEverything = () =>
    deleteWith(async () => {
      await nativeLink.invoke('history_delete');
      await clearCache('all');
    }, HISTORY_FAILED);

  const usage = status === null ? null : usageParts(status);
  const question = preview === null ? null : previewQuestion(preview, (ms) => new Date(ms).toLocaleDateString());

  return (
    <>
      <section className="settings-group">
        <h3>Where your data goes</h3>
        <div className="data-cards">
          <div className="ui-card">
            <b>On this computer</b>
            <p>{keptLine(recordings)}</p>
          </div>
          <div className="ui-card">
            <b>Cloud providers</b>
            <p>Only what you choose to send: audio for a cloud speech model, text for Super, Command and cleanup.</p>
          </div>
          <div className="ui-card">
            <b>Your account</b>
            <p>Only if you sign in: your dictionary and settings, and transcript history if you turn it on.</p>
          </div>
        </div>
      </section>
      <SettingsSection title="Where your recordings live">
        <SettingRow
          title="On this computer"
          detail="Kept unencrypted in a folder that belongs to your user account, outside the installation. It stays when the application is uninstalled."
          stacked
        >
          <span className="selectable">{rootFailed ? 'The storage location could not be read.' : (root ?? 'Reading…')}</span>
          <button
            type="button"
            onClick={() => {
              setFolderError('');
              preferences.openDataFolder().catch(() => setFolderError('The folder could not be opened.'));
            }}
          >
            Open folder
          </button>
          <AlertLine text={folderError} />
        </SettingRow>
        <SettingRow title="Provider keys" detail="Stored in your system keyring. They are never sent to this window and there is no HTTP route that could write one." />
      </SettingsSection>
      <SettingsSection title="Storage">
        {measuring && status === null ? (
          <p className="settings-note">Measuring…</p>
        ) : (
          usage !== null && (
            <div className="storage-usage">
              <div className="storage-total">
                <b>{binarySize(usage.total)}</b> used by {PRODUCT_NAME} on this computer
                <button type="button" className="ui-icon-button" aria-label="Measure again" title="Measure again" disabled={working} onClick={() => void measure()}>
                  <RefreshCw aria-hidden="true" size={14} />
                </button>
              </div>
              <div className="storage-bar" role="img" aria-label={barLabel(usage.parts)}>
                {usage.parts.map((p, i) => (
                  <span key={p.label} className={`storage-part part-${i}`} style={{ width: `${p.width}%` }} />
                ))}
              </div>
              <ul className="storage-legend">
                {usage.parts.map((p, i) => (
                  <li key={p.label}>
                    <span className={`storage-dot part-${i}`} aria-hidden="true" />
                    {p.label} <b>{binarySize(p.bytes)}</b>
                  </li>
                ))}
              </ul>
              {status !== null && (
                <p className="settings-note">
                  Dictation history uses {binarySize(status.data_bytes)} of its {binarySize(status.data_limit_bytes)} limit; audio is most of it, and audio linked from another recording is counted
                  once. Models are kept apart and never deleted here.
                </p>
              )}
            </div>
          )
        )}
        <AlertLine text={measureError} />
      </SettingsSection>
      <SettingsSection title="Free up space">
        <SettingRow title="What to delete">
          <Segmented
            label="What to delete"
            options={[
              { id: 'audio', label: 'Audio only' },
              { id: 'history', label: 'Audio and transcripts' },
            ]}
            value={what}
            disabled={working}
            onChange={(id) => choose(() => setWhat(id === 'history' ? 'history' : 'audio'))}
          />
        </SettingRow>
        <SettingRow title="From">
          <Segmented
            label="From"
            options={[
              { id: 'before-today', label: 'Before today' },
              { id: 'everything', label: 'Every dictation' },
            ]}
            value={from}
            disabled={working}
            onChange={(id) => choose(() => setFrom(id === 'everything' ? 'everything' : 'before-today'))}
          />
        </SettingRow>
        <div className="setting-row stacked">
          <p className="settings-note">{consequence(what, from)}</p>
          {preview === null && !everything && (
            <button type="button" disabled={working} onClick={() => void review()}>
              Review what will be deleted…
            </button>
          )}
          {preview !== null && (
            <div className="storage-confirm">
              {question === null ? <p>Nothing to delete.</p> : <p>{question}</p>}
              {question !== null && <p className="settings-note">Download anything you want to keep first. This cannot be undone.</p>}
              <div className="setting-control">
                <button type="button" disabled={working} onClick={() => setPreview(null)}>
                  {question === null ? 'Close' : 'Keep them'}
                </button>
                {question !== null && (
                  <button type="button" className="danger" disabled={working} onClick={() => void deletePreview(preview)}>
                    {working ? 'Deleting…' : 'Delete permanently'}
                  </button>
                )}
              </div>
            </div>
          )}
          <AlertLine text={error} />
        </div>
      </SettingsSection>
      {INFO.map((group) => (
        <SettingsSection key={group.title} title={group.title}>
          {group.rows.map(([title, detail]) => (
            <SettingRow key={title} title={title} detail={detail} />
          ))}
        </SettingsSection>
      ))}
      {everything && (
        <ModalDialog title="Delete every recording and transcript?" onClose={() => !working && setEverything(false)}>
          <p>
            Deletes saved recordings, raw and polished transcripts, attempt history and captured mode context from this {PRODUCT_NAME} installation. Exports, backups, clipboard copies and what
            providers already received are not erased. Download anything you want to keep first. This cannot be undone.
          </p>
          <AlertLine text={error} />
          <div className="settings-confirm">
            <button type="button" disabled={working} onClick={() => setEverything(false)}>
              Keep history
            </button>
            <button type="button" className="danger" disabled={working} onClick={() => void deleteEverything()}>
              {working ? 'Deleting…' : 'Delete permanently'}
            </button>
          </div>
        </ModalDialog>
      )}
    </>
  );
}
