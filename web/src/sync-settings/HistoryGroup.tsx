import { useEffect, useMemo, useRef, useState } from 'react';
import { syncErrorText } from '../portable/vocabulary';
import { clipboardCopy } from '../ui/clipboard';
import { ModalDialog } from '../ui/ModalDialog';
import { DialogFoot } from './DialogFoot';
import { SettingRow, SettingsSection } from '../ui/Settings';
import {
  canEnable,
  enrolSentence,
  HISTORY_TEXTS,
  HistoryClient,
  mergePage,
  statusDetail,
  textRow,
  type HistoryMode,
  type HistoryPreview,
  type HistoryRecord,
  type HistoryStatus,
  type TextRow,
} from './history';

type Dialog = { kind: 'setup'; mode: HistoryMode; preview: HistoryPreview | null; agreed: boolean } | { kind: 'edit'; row: TextRow; text: string } | { kind: 'delete'; row: TextRow };

interface Shown {
  records: HistoryRecord[];
  next: string | null;
  restore: boolean;
}

const NO_AUDIO = 'Audio was not backed up';

// "Transcript history": consent and enrolment, reading local and account text copies a page at a
// time, edited versions and deletions. `offered`: sync can be offered and the user is signed in.
export function HistoryGroup({ offered, client: given }: { offered: boolean; client?: HistoryClient }) {
  const client = useMemo(() => given ?? new HistoryClient(), [given]);
  const [status, setStatus] = useState<HistoryStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [shown, setShown] = useState<Shown | null>(null);
  const [dialog, setDialog] = useState<Dialog | null>(null);
  const { copy } = clipboardCopy();

  const readStatus = () =>
    client.status().then(
      (s) => setStatus(s),
      () => {},
    );

  const readPage = async (restore: boolean, after: string | null) => {
    const page = await client.page(after, restore);
    setShown((old) => ({ records: after === null || old === null ? page.records : mergePage(old.records, page.records), next: page.next, restore }));
  };

  // Whether a page was shown, for the event handler that outlives renders.
  const pageShown = useRef(false);
  pageShown.current = shown !== null;

  useEffect(() => {
    let closed = false;
    let end: (() => void) | null = null;
    void readStatus();
    client
      .onSync((kind) => {
        if (closed) return;
        void readStatus();
        if (kind === 'history' && pageShown.current) readPage(false, null).catch(() => {});
      })
      .then(
        (e) => {
          if (closed) e();
          else end = e;
        },
        () => {},
      );
    return () => {
      closed = true;
      end?.();
    };
  }, [client]);

  // Busy while it runs, the error cleared first and shown on failure, the status read after.
  const act = async (action: () => Promise<void>): Promise<boolean> => {
    setBusy(true);
    setError(null);
    try {
      await action();
      return true;
    } catch (e) {
      setError(syncErrorText(e));
      return false;
    } finally {
      setBusy(false);
      void readStatus();
    }
  };

  const joined = status?.joined === true;
  const rows = (shown?.records ?? []).map((r) => textRow(r)).filter((r): r is TextRow => r !== null);
  const closeDialog = () => setDialog(null);
  // An edit or deletion closes its dialog and shows the first local page again.
  const changeText = (change: () => Promise<void>) =>
    void act(async () => {
      await change();
      setDialog(null);
      await readPage(false, null);
    });

  return (
    <SettingsSection title="Transcript history" {...(error === null ? {} : { note: error, noteTone: 'alert' })}>
      <SettingRow
        stacked={offered && joined}
        title={joined ? 'Transcript sync is on' : 'Transcript sync is off'}
        detail={
          <>
            {status === null ? HISTORY_TEXTS.statusLead : statusDetail(status)}
            {status?.error != null && (
              <span role="alert" className="sync-error-inline">
                {' '}
                {syncErrorText(status.error)}
              </span>
            )}
          </>
        }
      >
        {offered && (
          <button type="button" disabled={busy} onClick={() => setDialog({ kind: 'setup', mode: 'future_only', preview: null, agreed: false })}>
            Set up history…
          </button>
        )}
        {offered && joined && (
          <button type="button" disabled={busy} onClick={() => void act(() => client.turnOff())}>
            Turn off history sync
          </button>
        )}
      </SettingRow>
      <SettingRow stacked={offered} title="Read saved text" detail={HISTORY_TEXTS.readDetail}>
        <button type="button" disabled={busy} onClick={() => void act(() => readPage(false, null))}>
          View local text copies
        </button>
        {offered && (
          <button type="button" disabled={busy} onClick={() => void act(() => readPage(true, null))}>
            Restore a page from account
          </button>
        )}
      </SettingRow>
      {rows.map((row) => (
        <SettingRow
          key={row.id}
          stacked
          title={row.title}
          detail={
            <>
              {row.detail}
              <span dir="auto" className="sync-text">
                {row.text}
              </span>
            </>
          }
        >
          <button type="button" onClick={() => void copy(row.text, row.id)}>
            Copy text
          </button>
          <button type="button" disabled title={NO_AUDIO}>
            Play audio
          </button>
          <button type="button" disabled title={NO_AUDIO}>
            Retry transcription
          </button>
          {joined && (
            <>
              <button type="button" disabled={busy} onClick={() => setDialog({ kind: 'edit', row, text: row.text })}>
                Save an edited version…
              </button>
              <button type="button" disabled={busy} onClick={() => setDialog({ kind: 'delete', row })}>
                {row.original ? 'Delete synced attempt and versions…' : 'Delete synced version…'}
              </button>
            </>
          )}
        </SettingRow>
      ))}
      {shown !== null && shown.next !== null && (
        <div className="sync-more">
          <button type="button" disabled={busy} onClick={() => void act(() => readPage(shown.restore, shown.next))}>
            Load next page
          </button>
        </div>
      )}
      {dialog?.kind === 'setup' && (
        <ModalDialog title="Set up transcript history" onClose={closeDialog} className="sync-dialog">
          <p>{HISTORY_TEXTS.setupFirst}</p>
          <fieldset className="sync-fieldset">
            <legend>Text to upload</legend>
            {(
              [
                ['future_only', 'Future attempts only'],
                ['include_existing', 'Include existing history shown in the preview'],
              ] as const
            ).map(([mode, label]) => (
              <label key={mode}>
                <input type="radio" name="history-mode" checked={dialog.mode === mode} disabled={busy} onChange={() => setDialog({ ...dialog, mode, preview: null, agreed: false })} /> {label}
              </label>
            ))}
          </fieldset>
          {dialog.preview !== null && (
            <>
              <p>{enrolSentence(dialog.preview.local_records)}</p>
              <label>
                <input type="checkbox" checked={dialog.agreed} onChange={(e) => setDialog({ ...dialog, agreed: e.currentTarget.checked })} /> {HISTORY_TEXTS.agree}
              </label>
            </>
          )}
          <DialogFoot error={error} onCancel={closeDialog}>
            <button
              type="button"
              disabled={busy}
              onClick={() =>
                void act(async () => {
                  const preview = await client.preview(dialog.mode);
                  setDialog({ ...dialog, preview, agreed: false });
                })
              }
            >
              Preview history upload
            </button>
            {dialog.preview !== null && (
              <button
                type="button"
                className="sync-primary"
                disabled={!canEnable(dialog.preview, dialog.agreed, busy)}
                onClick={() => {
                  const id = dialog.preview?.id;
                  if (id !== undefined) void act(() => client.confirm(id)).then((ok) => ok && setDialog(null));
                }}
              >
                Enable transcript sync
              </button>
            )}
          </DialogFoot>
        </ModalDialog>
      )}
      {dialog?.kind === 'edit' && (
        <ModalDialog title="Save a separate edited version" onClose={closeDialog} className="sync-dialog">
          <p>{HISTORY_TEXTS.editLead}</p>
          <label className="sync-textarea">
            Edited text
            <textarea dir="auto" rows={6} value={dialog.text} onChange={(e) => setDialog({ ...dialog, text: e.currentTarget.value })} />
          </label>
          <DialogFoot error={error} onCancel={closeDialog}>
            <button
              type="button"
              className="sync-primary"
              disabled={busy}
              onClick={() => changeText(() => client.edit(dialog.row.id, dialog.text))}
            >
              Save version
            </button>
          </DialogFoot>
        </ModalDialog>
      )}
      {dialog?.kind === 'delete' && (
        <ModalDialog title="Delete synced text?" onClose={closeDialog} className="sync-dialog">
          <p>{HISTORY_TEXTS.deleteLead}</p>
          <DialogFoot error={error} onCancel={closeDialog}>
            <button
              type="button"
              className="sync-danger"
              disabled={busy}
              onClick={() => changeText(() => client.remove(dialog.row.id))}
            >
              Delete synced text
            </button>
          </DialogFoot>
        </ModalDialog>
      )}
    </SettingsSection>
  );
}
