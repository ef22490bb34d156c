import { ArrowLeft, ExternalLink, FolderOpen } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { PRODUCT_NAME, PRODUCT_VERSION, SUPPORT_MAIL } from '../../../bridge/product';
import { failureText, nativeLink } from '../../../core/link';
import { noticeGroups, readNotices, type NoticeEntry } from '../../../notices/model';
import { localDateTime } from '../../../setup/labels';
import { SettingRow, SettingsSection } from '../../../ui/Settings';
import { CANCEL, CHECK, DOWNLOAD, downloadBar, downloadLine, headline, INSTALL, installedLine, isBusy, problemOf, stageOf } from '../../../updates/model';
import { useSectionInputs } from './inputs';
import { AlertLine } from './PreferencesLines';
import './sections.css';

// The stage of the update with its actions; nothing outside the desktop shell.
export function UpdatePanel() {
  const { updates } = useSectionInputs();
  if (!updates.enabled) return null;
  const s = updates.state;
  const view = s.view;
  const stage = stageOf(view);
  const busy = isBusy(s);
  const problem = problemOf(s);
  const available = view?.available ?? null;
  return (
    <section className="settings-group update-panel" aria-label="Updates">
      <h3>{headline(s, PRODUCT_NAME)}</h3>
      <p className="settings-note">{installedLine(view, localDateTime)}</p>
      {view?.notes != null && <p className="update-notes">{view.notes}</p>}
      {stage === 'downloading' && view !== null && (
        <>
          <div className="setup-progress" role="progressbar" aria-label="Downloading the update" aria-valuemin={0} aria-valuemax={100} aria-valuenow={downloadBar(view)}>
            <span style={{ width: `${downloadBar(view)}%` }} />
          </div>
          <p className="settings-note">{downloadLine(view)}</p>
        </>
      )}
      {stage === 'ready' && <p className="settings-note">Finish any recording and transcription, then update and restart.</p>}
      <AlertLine text={problem ?? ''} />
      <div className="setting-control">
        <button type="button" disabled={busy || stage === 'ready'} onClick={() => updates.action(CHECK)}>
          Check for updates
        </button>
        {stage === 'downloading' && (
          <button type="button" onClick={() => updates.action(CANCEL)}>
            Cancel download
          </button>
        )}
        {stage === 'ready' && (
          <button type="button" onClick={() => updates.action(CANCEL)}>
            Discard download
          </button>
        )}
        {available !== null && stage !== 'ready' && (
          <button type="button" disabled={busy} onClick={() => updates.action(DOWNLOAD)}>
            Download {available}
          </button>
        )}
        {stage === 'ready' && (
          <button type="button" disabled={busy} onClick={() => updates.action(INSTALL)}>
            Update and restart
          </button>
        )}
      </div>
    </section>
  );
}

const LEGAL: readonly { title: string; detail?: string; action: string; kind: string }[] = [
  { title: 'Privacy policy', detail: `What ${PRODUCT_NAME} keeps on this computer and what it sends to the providers you choose.`, action: 'Open', kind: 'privacy' },
  { title: 'Terms of use', action: 'Open', kind: 'terms' },
  { title: 'Support', detail: SUPPORT_MAIL, action: 'Email', kind: 'support' },
  { title: 'Report a security issue', detail: 'How to report a suspected vulnerability privately.', action: 'Open', kind: 'security' },
];

// "About & updates": the product, its version, the update panel and the legal and support rows;
// "View" replaces the content with the licences page until "About" is pressed.
export function AboutSection() {
  const { updates } = useSectionInputs();
  const [licences, setLicences] = useState(false);
  const [legalError, setLegalError] = useState('');
  if (licences) return <LicencesPage onBack={() => setLicences(false)} />;
  const version = updates.state.view?.installed || PRODUCT_VERSION;
  const open = (kind: string) => {
    setLegalError('');
    nativeLink.invoke('legal_open', { kind }).catch((e: unknown) => setLegalError(failureText(e) ?? 'The page could not be opened.'));
  };
  const row = (r: (typeof LEGAL)[number]) => (
    <SettingRow key={r.kind} title={r.title} {...(r.detail === undefined ? {} : { detail: r.detail })}>
      <button type="button" onClick={() => open(r.kind)}>
        <ExternalLink aria-hidden="true" size={14} /> {r.action}
      </button>
    </SettingRow>
  );
  return (
    <>
      <div className="about-head">
        <img src="/quillo-icon.png" alt="" width={48} height={48} />
        <div>
          <b>{PRODUCT_NAME}</b>
          <p className="settings-note">Version {version}</p>
        </div>
      </div>
      <UpdatePanel />
      <SettingsSection title="Legal and support" note={legalError === '' ? undefined : legalError} noteTone="alert">
        {LEGAL.slice(0, 2).map(row)}
        <SettingRow
          title="Open-source licenses"
          detail="Licenses and notices for the libraries, speech and text runtimes, and downloadable models. They are installed with the app and readable offline."
        >
          <button type="button" onClick={() => setLicences(true)}>
            View
          </button>
        </SettingRow>
        {LEGAL.slice(2).map(row)}
      </SettingsSection>
    </>
  );
}

// The installed notices: read once; each licence opens in place (one at a time) and its text is
// read on its first opening and kept for the visit.
function LicencesPage({ onBack }: { onBack: () => void }) {
  const [index, setIndex] = useState<NoticeEntry[] | null>(null);
  const [error, setError] = useState('');
  const [open, setOpen] = useState<string | null>(null);
  const [texts, setTexts] = useState<Record<string, string>>({});
  const [textErrors, setTextErrors] = useState<Record<string, string>>({});
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    nativeLink.invoke('notices_index').then(
      (value) => mounted.current && setIndex(readNotices(value)),
      (e: unknown) => {
        if (!mounted.current) return;
        setIndex([]);
        setError(failureText(e) ?? 'The installed notices could not be read.');
      },
    );
    return () => {
      mounted.current = false;
    };
  }, []);
  const toggle = (entry: NoticeEntry) => {
    if (open === entry.path) {
      setOpen(null);
      return;
    }
    setOpen(entry.path);
    if (texts[entry.path] !== undefined || textErrors[entry.path] !== undefined) return;
    nativeLink.invoke('notice_text', { path: entry.path }).then(
      (text) => mounted.current && setTexts((t) => ({ ...t, [entry.path]: typeof text === 'string' ? text : '' })),
      (e: unknown) => mounted.current && setTextErrors((t) => ({ ...t, [entry.path]: failureText(e) ?? 'The notice could not be read.' })),
    );
  };
  const showFolder = () => nativeLink.invoke('notices_folder').catch((e: unknown) => setError(failureText(e) ?? 'The notices folder could not be opened.'));
  return (
    <>
      <button type="button" className="settings-back" onClick={onBack}>
        <ArrowLeft aria-hidden="true" size={14} /> About
      </button>
      <h3>Open-source licenses</h3>
      <p className="settings-note">
        {PRODUCT_NAME} includes the components below. Their license texts are installed with the app, so this page works offline. Models are not installed with the app; each is downloaded only when you
        choose it.
      </p>
      <AlertLine text={error} />
      {index === null && <p className="settings-note">Reading the installed notices…</p>}
      {index !== null && index.length === 0 && error === '' && <p className="settings-note">This build has no installed notices. Installed releases include them.</p>}
      {index !== null &&
        noticeGroups(index).map((g) => (
          <SettingsSection key={g.group} title={g.group}>
            {g.entries.map((e) =>
              e.kind === 'source' ? (
                <SettingRow key={e.path} title={`${e.title} · source code, installed in the notices folder`}>
                  <button type="button" onClick={() => void showFolder()}>
                    <FolderOpen aria-hidden="true" size={14} /> Show folder
                  </button>
                </SettingRow>
              ) : (
                <div key={e.path} className="setting-row stacked">
                  <button type="button" className="text-model-toggle" aria-expanded={open === e.path} onClick={() => toggle(e)}>
                    <b>{e.title}</b>
                  </button>
                  {open === e.path &&
                    (textErrors[e.path] !== undefined ? (
                      <AlertLine text={textErrors[e.path] ?? ''} />
                    ) : (
                      <pre className="notice-text" tabIndex={0} aria-label={`${e.title} text`}>
                        {texts[e.path] ?? 'Reading…'}
                      </pre>
                    ))}
                </div>
              ),
            )}
          </SettingsSection>
        ))}
    </>
  );
}
