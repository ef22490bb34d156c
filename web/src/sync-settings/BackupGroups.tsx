import { useState } from 'react';
import { PortableClient, type Disposition, type PortableStatusFollower } from '../portable/client';
import { CATEGORIES, type Category, type Choices, type ImportPreview, type PortableStatus, type SyncPreview } from '../portable/records';
import { syncErrorText } from '../portable/vocabulary';
import { ModalDialog } from '../ui/ModalDialog';
import { SettingRow, SettingsSection } from '../ui/Settings';
import { EXPORTED, KEPT_LEAD, keptLines, receiptText, TEXTS, toggleCategory, UNDONE, undoView } from './backup';
import { DialogFoot } from './DialogFoot';
import { PreviewBody } from './PreviewBody';
import { canConfirm } from './preview';
import { conflictRow, DISPOSITIONS, joinedDetail, joinedTitle, noticesText, SYNC_TEXTS } from './sync';

interface Note {
  text: string;
  alert: boolean;
}

const noteProps = (note: Note | null) => (note === null ? {} : { note: note.text, noteTone: note.alert ? 'alert' : '' });

// One busy flag and one note per group: an action clears the note, runs, shows its sentence or its
// failure's, and the status is read again whatever happened.
function useGroupRun(follower: PortableStatusFollower) {
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState<Note | null>(null);
  const run = async (action: () => Promise<Note | null>) => {
    setBusy(true);
    setNote(null);
    try {
      setNote(await action());
    } catch (error) {
      setNote({ text: syncErrorText(error), alert: true });
    } finally {
      setBusy(false);
      void follower.reload();
    }
  };
  return { busy, note, setNote, run };
}

export function BackupGroup({ client, follower, status }: { client: PortableClient; follower: PortableStatusFollower; status: PortableStatus }) {
  const { busy, note, setNote, run } = useGroupRun(follower);
  const [importing, setImporting] = useState(false);
  const last = status.last_import;
  const undo = last === null ? null : undoView(last);
  const kept = keptLines(status.kept);
  return (
    <SettingsSection title="Backup and restore" {...noteProps(note)}>
      <SettingRow title="Export settings and dictionary" detail={TEXTS.exportDetail}>
        <button type="button" disabled={busy} onClick={() => void run(async () => ((await client.export()) ? { text: EXPORTED, alert: false } : null))}>
          Export…
        </button>
      </SettingRow>
      <SettingRow title="Import from a file" detail={TEXTS.importDetail}>
        <button type="button" disabled={busy} onClick={() => setImporting(true)}>
          Import…
        </button>
      </SettingRow>
      {last !== null && undo !== null && (
        <SettingRow title="Undo the last import" detail={undo.detail}>
          <button
            type="button"
            disabled={busy || !undo.possible}
            onClick={() =>
              void run(async () => {
                const receipt = await client.rollback(last.import_id, last.rollback_snapshot_id, last.local_revision);
                return receipt.state === 'applied' ? { text: UNDONE, alert: false } : { text: receiptText(receipt, '').text, alert: true };
              })
            }
          >
            Undo import
          </button>
        </SettingRow>
      )}
      {kept.length > 0 && (
        <SettingRow
          title={TEXTS.notApplied}
          detail={
            <span className="sync-lines">
              {KEPT_LEAD}
              {kept.map((line, i) => (
                <span key={i}>
                  <br />
                  {line}
                </span>
              ))}
            </span>
          }
        />
      )}
      {importing && (
        <ImportDialog
          client={client}
          onClose={(done) => {
            setImporting(false);
            if (done !== null) setNote({ text: done, alert: false });
            void follower.reload();
          }}
        />
      )}
    </SettingsSection>
  );
}

function CategoryBoxes({ selected, onChange, disabled }: { selected: readonly Category[]; onChange: (next: Category[]) => void; disabled: boolean }) {
  return (
    <fieldset className="sync-fieldset">
      <legend>Categories</legend>
      {CATEGORIES.map((c) => (
        <label key={c.id}>
          <input type="checkbox" checked={selected.includes(c.id)} disabled={disabled} onChange={(e) => onChange(toggleCategory(selected, c.id, e.currentTarget.checked))} /> {c.label}
        </label>
      ))}
    </fieldset>
  );
}

// A dialog's one running step at a time; a failure's sentence stays in the dialog.
function useStep() {
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const step = async (action: () => Promise<void>) => {
    setRunning(true);
    setError(null);
    try {
      await action();
    } catch (e) {
      setError(syncErrorText(e));
    } finally {
      setRunning(false);
    }
  };
  return { running, error, setError, step };
}

const ALL: Category[] = CATEGORIES.map((c) => c.id);

// Import from a file: the categories, then the preview with its choices. Closing with a preview
// drops it on the native side; `onClose` gets the result sentence of an applied import.
function ImportDialog({ client, onClose }: { client: PortableClient; onClose: (done: string | null) => void }) {
  const [categories, setCategories] = useState<Category[]>(ALL);
  const [replace, setReplace] = useState(false);
  const [preview, setPreview] = useState<ImportPreview | null>(null);
  const [choices, setChoices] = useState<Choices>({});
  const { running, error, setError, step } = useStep();

  // While a step runs the dialog stays: discarding a preview that is being applied would race it.
  const close = () => {
    if (running) return;
    if (preview !== null) client.discard(preview.import_id).catch(() => {});
    onClose(null);
  };
  const choose = () =>
    step(async () => {
      const mode = replace && categories.includes('dictionary') ? 'replace_selected' : 'merge';
      const next = await client.preview(categories, mode);
      if (next === null) return;
      setPreview(next);
      setChoices({});
    });
  const apply = (p: ImportPreview) =>
    step(async () => {
      const receipt = await client.apply(p.import_id, choices);
      const said = receiptText(receipt, 'Imported.');
      if (said.ok) onClose(said.text);
      else setError(said.text);
    });

  return (
    <ModalDialog title="Import settings and dictionary" onClose={close} className="sync-dialog">
      {preview === null ? (
        <>
          <p>{TEXTS.importFirst}</p>
          <CategoryBoxes selected={categories} onChange={setCategories} disabled={running} />
          {categories.includes('dictionary') && (
            <label>
              <input type="checkbox" checked={replace} disabled={running} onChange={(e) => setReplace(e.currentTarget.checked)} /> {TEXTS.replace}
            </label>
          )}
        </>
      ) : (
        <PreviewBody preview={preview} source="file" choices={choices} onChoices={setChoices} disabled={running} />
      )}
      <DialogFoot error={error} onCancel={close}>
        {preview === null ? (
          <button type="button" className="sync-primary" disabled={running || categories.length === 0} onClick={() => void choose()}>
            Choose file…
          </button>
        ) : (
          <button type="button" className="sync-primary" disabled={!canConfirm(preview, choices, running)} onClick={() => void apply(preview)}>
            Import
          </button>
        )}
      </DialogFoot>
    </ModalDialog>
  );
}

export function SyncGroup({ client, follower, status, now }: { client: PortableClient; follower: PortableStatusFollower; status: PortableStatus; now: number }) {
  const { busy, note, setNote, run } = useGroupRun(follower);
  const [setup, setSetup] = useState(false);
  const [turningOff, setTurningOff] = useState(false);
  const sync = status.sync;
  const joined = sync !== null && sync.joined.length > 0;
  const act = (action: () => Promise<void>) =>
    void run(async () => {
      await action();
      return null;
    });
  return (
    <SettingsSection title="Sync between devices" {...noteProps(note)}>
      {sync !== null && sync.notices.length > 0 && (
        <SettingRow title="Sync changed elsewhere" detail={noticesText(sync.notices)}>
          <button type="button" disabled={busy} onClick={() => act(() => client.syncControl('dismiss'))}>
            Dismiss
          </button>
        </SettingRow>
      )}
      {!joined || sync === null ? (
        <SettingRow title="Settings and dictionary sync is off" detail={SYNC_TEXTS.offDetail}>
          <button type="button" disabled={busy} onClick={() => setSetup(true)}>
            Set up sync…
          </button>
        </SettingRow>
      ) : (
        <>
          <SettingRow
            title={joinedTitle(sync)}
            detail={
              <>
                {joinedDetail(sync, now).status}
                <br />
                {joinedDetail(sync, now).always}
              </>
            }
          >
            <button type="button" disabled={busy || sync.paused} onClick={() => act(() => client.syncControl('now'))}>
              Sync now
            </button>
            <button type="button" disabled={busy} onClick={() => act(() => client.syncControl(sync.paused ? 'resume' : 'pause'))}>
              {sync.paused ? 'Resume' : 'Pause on this device'}
            </button>
          </SettingRow>
          {sync.conflicts.map((c) => {
            const row = conflictRow(c);
            return (
              <SettingRow
                key={row.id}
                title={row.title}
                detail={
                  <>
                    {row.local}
                    <br />
                    {row.remote}
                  </>
                }
              >
                <button type="button" disabled={busy} onClick={() => act(() => client.syncResolve(row.id, 'local'))}>
                  Keep this device’s
                </button>
                <button type="button" disabled={busy} onClick={() => act(() => client.syncResolve(row.id, 'incoming'))}>
                  Use the account’s
                </button>
              </SettingRow>
            );
          })}
          <SettingRow title="Turn off sync" detail={SYNC_TEXTS.turnOffDetail}>
            {turningOff ? (
              <>
                <button type="button" disabled={busy} onClick={() => setTurningOff(false)}>
                  Keep syncing
                </button>
                <button
                  type="button"
                  className="sync-danger"
                  disabled={busy}
                  onClick={() =>
                    void run(async () => {
                      for (const category of sync.joined) await client.syncTurnOff(category);
                      setTurningOff(false);
                      return { text: SYNC_TEXTS.turnedOff, alert: false };
                    })
                  }
                >
                  Turn off on all devices
                </button>
              </>
            ) : (
              <button type="button" disabled={busy} onClick={() => setTurningOff(true)}>
                Turn off…
              </button>
            )}
          </SettingRow>
        </>
      )}
      {setup && (
        <SyncSetupDialog
          client={client}
          onClose={(done) => {
            setSetup(false);
            if (done !== null) setNote({ text: done, alert: false });
            void follower.reload();
          }}
        />
      )}
    </SettingsSection>
  );
}

// Sync set-up: the categories and how to use the account, then the account's preview.
function SyncSetupDialog({ client, onClose }: { client: PortableClient; onClose: (done: string | null) => void }) {
  const [categories, setCategories] = useState<Category[]>(ALL);
  const [disposition, setDisposition] = useState<Disposition>('restore_and_sync');
  const [compared, setCompared] = useState<{ answer: SyncPreview; disposition: Disposition } | null>(null);
  const [choices, setChoices] = useState<Choices>({});
  const { running, error, setError, step } = useStep();

  const compare = () =>
    step(async () => {
      const answer = await client.syncPreview(categories, disposition);
      setCompared({ answer, disposition });
      setChoices({});
    });
  const chosen = DISPOSITIONS.find((d) => d.id === (compared?.disposition ?? disposition)) ?? DISPOSITIONS[0];
  const confirm = (answer: SyncPreview) =>
    step(async () => {
      const receipt = await client.syncConfirm(answer.preview.import_id, choices);
      const said = receiptText(receipt, chosen.done);
      if (said.ok) onClose(said.text);
      else setError(said.text);
    });

  return (
    <ModalDialog title="Set up sync" onClose={() => onClose(null)} className="sync-dialog">
      {compared === null ? (
        <>
          <p>{SYNC_TEXTS.setupFirst}</p>
          <CategoryBoxes selected={categories} onChange={setCategories} disabled={running} />
          <fieldset className="sync-fieldset" role="radiogroup" aria-label="How to use your account">
            <legend>How to use your account</legend>
            {DISPOSITIONS.map((d) => (
              <label key={d.id}>
                <input type="radio" name="disposition" checked={disposition === d.id} disabled={running} onChange={() => setDisposition(d.id)} /> {d.label}
              </label>
            ))}
          </fieldset>
        </>
      ) : (
        <PreviewBody
          preview={compared.answer.preview}
          source="account"
          choices={choices}
          counts={{ cloud: compared.answer.cloud, uploads: compared.answer.uploads }}
          onChoices={setChoices}
          disabled={running}
        />
      )}
      <DialogFoot error={error} onCancel={() => onClose(null)}>
        {compared === null ? (
          <button type="button" className="sync-primary" disabled={running || categories.length === 0} onClick={() => void compare()}>
            {running ? 'Checking your account…' : 'Compare'}
          </button>
        ) : (
          <button type="button" className="sync-primary" disabled={!canConfirm(compared.answer.preview, choices, running)} onClick={() => void confirm(compared.answer)}>
            {chosen.confirm}
          </button>
        )}
      </DialogFoot>
    </ModalDialog>
  );
}
