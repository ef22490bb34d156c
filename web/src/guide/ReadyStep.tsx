import { useCallback, useEffect, useState } from 'react';
import { AccountClient } from '../account/client';
import { PRODUCT_NAME } from '../bridge/product';
import { loadSystemSettings, saveSystemSettings, type SystemSettings } from '../bridge/system-settings';
import { failureText, nativeLink, type NativeLink } from '../core/link';
import { platformWords } from '../platform/words';
import { KeyChips } from '../shortcut/KeyChips';
import { ToggleSwitch } from '../ui/Settings';
import { useStore } from '../ui/use-store';
import { guideAccountCard } from './account-card';
import { firstDictationLines } from './practice';

const MAP: readonly [string, string, string][] = [
  ['Record and cancel', 'Hold or press to dictate anywhere; cancel drops a dictation without transcribing it.', 'Settings → Shortcuts & pasting'],
  ['Models and keys', 'The whole local library, imports, CPU or GPU, and provider keys.', 'Settings → Speech engine'],
  [
    'Dictation modes',
    'Regular transcribes; Super optionally rewrites. Enable only the app, selection and clipboard context you want a mode to use.',
    'Settings → Modes',
  ],
  ['Dictionary', 'Names the model keeps mishearing, corrections it should always make, and short phrases that expand.', 'Dictionary'],
  ['Floating panel', 'The strip with your level and stage while you dictate. Move it, shrink it or turn it off.', 'Settings → Floating panel'],
  ['Microphone and sounds', 'Which device records, and the start and stop sounds.', 'Settings → Microphone & sound'],
  ['Themes', 'Repaints the whole window, including the floating panel.', 'Settings → Appearance'],
  ['Your recordings', 'Every dictation with its audio and every transcription attempt, searchable and retryable.', 'Home'],
  ['Updates', 'Check for and install signed updates.', 'Settings → About & updates'],
  ['Closing and quitting', `Closing the window keeps ${PRODUCT_NAME} running in the tray so the shortcut still works. Quit stops it properly.`, 'Tray menu, or Settings → General'],
];

const READ_FAILED = 'Application settings could not be read.';
const SAVE_FAILED = 'That setting could not be saved.';
const LAUNCH = `Start ${PRODUCT_NAME} when I sign in`;

export function ReadyStep({
  chord,
  engine,
  first,
  onFinish,
  link = nativeLink,
}: {
  chord: string | null;
  engine: string;
  first: { text: string; ms: number | null } | null;
  onFinish: () => void;
  link?: NativeLink;
}) {
  const [system, setSystem] = useState<SystemSettings | null>(null);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const read = useCallback(async () => {
    try {
      setSystem(await loadSystemSettings(link));
    } catch {
      setError(READ_FAILED);
    }
  }, [link]);
  useEffect(() => {
    void read();
    const focus = () => void read();
    window.addEventListener('focus', focus);
    return () => window.removeEventListener('focus', focus);
  }, [read]);
  const lines = first === null ? null : firstDictationLines(first);
  return (
    <>
      <p>
        {chord !== null ? <KeyChips chord={chord} /> : 'Your shortcut'}
        {` dictates into the focused app; text is also kept in history, using ${engine}. Here is where everything else lives.`}
      </p>
      {lines !== null && (
        <figure className="guide-prompt">
          <p dir="auto" className="reading">
            {lines.quote}
          </p>
          <figcaption>{lines.line}</figcaption>
        </figure>
      )}
      <section className="guide-card" aria-label={LAUNCH}>
        <div className="guide-actions">
          <b>{LAUNCH}</b>
          <span className="guide-badge">Recommended</span>
        </div>
        <p className="guide-muted">
          {`${PRODUCT_NAME} starts hidden in ${platformWords.trayPlace}. ${platformWords.loginItemNote} You can turn it off there or here.`}
        </p>
        <ToggleSwitch
          label={LAUNCH}
          checked={system?.launch_at_login ?? false}
          disabled={system === null || saving}
          onChange={(next) => {
            if (system === null) return;
            setSaving(true);
            setError(null);
            saveSystemSettings(system, { ...system, launch_at_login: next }, link)
              .catch((e: unknown) => setError(failureText(e) ?? SAVE_FAILED))
              .finally(() => {
                setSaving(false);
                void read();
              });
          }}
        />
      </section>
      <AccountCard link={link} onFinish={onFinish} />
      <h3>Where everything is</h3>
      <p className="guide-muted">{`All of it is optional. ${PRODUCT_NAME} works with what you have already set.`}</p>
      <dl className="guide-map">
        {MAP.map(([title, text, where]) => (
          <div key={title}>
            <dt>{title}</dt>
            <dd>{text}</dd>
            <dd className="guide-muted">{where}</dd>
          </div>
        ))}
      </dl>
      <p className="guide-muted">This guide can be reopened any time from Settings → General.</p>
      {error !== null && (
        <p role="alert" className="guide-alert">
          {error}
        </p>
      )}
    </>
  );
}

// The optional Google account card, with its own account client for as long as the step is shown.
function AccountCard({ link, onFinish }: { link: NativeLink; onFinish: () => void }) {
  const [client, setClient] = useState<AccountClient | null>(null);
  useEffect(() => {
    const started = new AccountClient(link);
    setClient(started);
    void started.start();
    return () => started.close();
  }, [link]);
  return client === null ? null : <AccountCardView client={client} onFinish={onFinish} />;
}

function AccountCardView({ client, onFinish }: { client: AccountClient; onFinish: () => void }) {
  const card = guideAccountCard(useStore(client));
  if (card === null) return null;
  const { action, notice } = card;
  return (
    <section className="guide-card" aria-label="Google account">
      <div className="guide-actions">
        <b>Google account</b>
        <span className="guide-badge">Optional</span>
      </div>
      <p className="guide-muted">{card.text}</p>
      {(action !== null || card.skip) && (
        <div className="guide-actions">
          {action !== null && (
            <button type="button" disabled={action.disabled} onClick={() => void (action.kind === 'sign_in' ? client.signIn() : client.cancelSignIn())}>
              {action.label}
            </button>
          )}
          {card.skip && (
            <button type="button" onClick={onFinish}>
              Continue without an account
            </button>
          )}
        </div>
      )}
      {notice !== null && (
        <p role={notice.tone === 'alert' ? 'alert' : 'status'} className={notice.tone === 'alert' ? 'guide-alert' : 'guide-muted'}>
          {notice.text}
        </p>
      )}
    </section>
  );
}
