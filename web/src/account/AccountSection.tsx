import { useEffect, useState } from 'react';
import { ModalDialog } from '../ui/ModalDialog';
import { SettingRow, SettingsSection } from '../ui/Settings';
import { DataGroups } from '../sync-settings/DataGroups';
import { useStore } from '../ui/use-store';
import { AccountClient, accountOffered } from './client';
import type { AccountSnapshot, LocalCopyChoice } from './records';
import {
  afterProbe,
  canConfirm,
  cardView,
  CATEGORY_ROWS,
  choiceLegend,
  chosenCopy,
  CHOICES,
  deleteCloudDialog,
  dialogAction,
  hasAccount,
  NO_ACCOUNT_NEEDED,
  sessionsNote,
  showsChoice,
  TEXTS,
  toggleCategory,
  unfinishedRow,
  unsyncedLine,
  type DeleteCloudDialog,
  type Dialog,
  type ProbedOperation,
} from './section';
import type { Notice } from './sentences';
import { AccountTasks } from './tasks';
import './account.css';

// The "Account & sync" section: the optional Google account, switching and signing out, and the
// sensitive operations of the account service. Both followers live while the section is mounted.
// They are made by the effect, so a closed pair is never started again.
export function AccountSection() {
  const [followers, setFollowers] = useState<{ client: AccountClient; tasks: AccountTasks } | null>(null);
  useEffect(() => {
    const client = new AccountClient();
    const tasks = new AccountTasks();
    setFollowers({ client, tasks });
    void client.start();
    void tasks.start();
    return () => {
      client.close();
      tasks.close();
    };
  }, []);
  return followers === null ? null : <AccountSectionView client={followers.client} tasks={followers.tasks} />;
}

export function AccountSectionView({ client, tasks }: { client: AccountClient; tasks: AccountTasks }) {
  const account = useStore(client);
  const work = useStore(tasks);
  const [dialog, setDialog] = useState<Dialog | null>(null);
  const snapshot = accountOffered(account.snapshot) ? account.snapshot : null;
  const anyBusy = account.busy || work.busy;

  const probe = async (operation: ProbedOperation) => {
    const next = afterProbe(operation, await client.localCopy());
    if (next !== null) setDialog(next);
    else if (operation === 'switch') void client.switchAccount();
    else if (operation === 'sign_out') void client.signOut();
  };

  const confirm = (open: Dialog) => {
    if (!canConfirm(open)) return;
    setDialog(null);
    const copy = chosenCopy(open);
    if (open.kind === 'switch') void client.switchAccount(copy);
    else if (open.kind === 'sign_out') void client.signOut(copy);
    else {
      const action = dialogAction(open);
      if (action !== null) void tasks.begin(action, copy);
    }
  };

  return (
    <div className="account-section">
      <SettingsSection title="Account">
        <SettingRow title="No account needed" detail={NO_ACCOUNT_NEEDED} />
      </SettingsSection>
      {snapshot !== null && <GoogleCard client={client} snapshot={snapshot} busy={account.busy} notice={account.notice} />}
      <DataGroups signedIn={snapshot?.state === 'signed_in'} generation={snapshot?.generation ?? null} />
      {snapshot !== null && hasAccount(snapshot) && (
        <>
          <SettingsSection title="Switch or leave">
            <SettingRow title="Switch account" detail={TEXTS.switchDetail}>
              <button type="button" disabled={anyBusy} onClick={() => void probe('switch')}>
                Switch account
              </button>
            </SettingRow>
            <SettingRow title="Sign out" detail={TEXTS.signOutDetail}>
              <button type="button" disabled={anyBusy} onClick={() => void probe('sign_out')}>
                Sign out
              </button>
            </SettingRow>
          </SettingsSection>
          <SessionsGroup client={client} tasks={tasks} onProbe={(op) => void probe(op)} onDeleteCloud={() => setDialog(deleteCloudDialog())} />
        </>
      )}
      {dialog !== null && <OperationDialog dialog={dialog} onChange={setDialog} onCancel={() => setDialog(null)} onConfirm={() => confirm(dialog)} />}
    </div>
  );
}

// A group's note from a notice; an alert is announced.
function noteProps(notice: Notice | null): { note?: string; noteTone?: string } {
  return notice === null ? {} : { note: notice.text, noteTone: notice.tone === 'alert' ? 'alert' : '' };
}

function GoogleCard({ client, snapshot, busy, notice }: { client: AccountClient; snapshot: AccountSnapshot; busy: boolean; notice: Notice | null }) {
  const card = cardView(snapshot, busy);
  const act = () => {
    if (card.button?.action === 'sign_in') void client.signIn();
    else if (card.button?.action === 'cancel') void client.cancelSignIn();
    else if (card.button?.action === 'reauthenticate') void client.reauthenticate();
  };
  return (
    <SettingsSection title="Google account" {...noteProps(notice)}>
      <SettingRow
        title={card.title}
        detail={
          <>
            {card.email !== null && <span className="account-email">{card.email}</span>}
            {card.detail}
          </>
        }
      >
        {card.badge !== null && <span className={`account-badge tone-${card.badge.tone}`}>{card.badge.text}</span>}
        {card.button !== null && (
          <button type="button" disabled={card.button.disabled} onClick={act}>
            {card.button.label}
          </button>
        )}
      </SettingRow>
    </SettingsSection>
  );
}

function SessionsGroup({
  client,
  tasks,
  onProbe,
  onDeleteCloud,
}: {
  client: AccountClient;
  tasks: AccountTasks;
  onProbe: (operation: ProbedOperation) => void;
  onDeleteCloud: () => void;
}) {
  const work = useStore(tasks);
  const account = useStore(client);
  const note = sessionsNote(work);
  const off = work.busy || account.busy || work.configured !== true;
  return (
    <SettingsSection title="Sessions and cloud data" {...noteProps(note)}>
      <SettingRow
        title="Sign out on all devices"
        detail="Ends this Google account's Quillo sign-in on every device, including this one. Google asks you to confirm it is you first."
      >
        <button type="button" disabled={off} onClick={() => onProbe('revoke')}>
          Sign out everywhere
        </button>
      </SettingRow>
      <SettingRow
        title="Delete cloud data"
        detail="Removes the chosen categories from Quillo's cloud and turns their sync off. You choose whether other devices keep their copies."
      >
        <button type="button" disabled={off} onClick={onDeleteCloud}>
          Delete cloud data…
        </button>
      </SettingRow>
      <SettingRow title="Delete Quillo account" detail="Deletes this Quillo account and everything it stored in the cloud. Your Google account is not deleted.">
        <button type="button" className="account-danger" disabled={off} onClick={() => onProbe('delete_account')}>
          Delete account…
        </button>
      </SettingRow>
      {work.unfinished.map((task) => {
        const row = unfinishedRow(task);
        return (
          <SettingRow key={row.operationId} title={row.title} detail={row.detail}>
            <button type="button" disabled={off} onClick={() => void tasks.begin({ kind: 'retry', operationId: row.operationId })}>
              Retry
            </button>
          </SettingRow>
        );
      })}
    </SettingsSection>
  );
}

const TITLES: Record<Dialog['kind'], string> = {
  switch: 'Switch account',
  sign_out: 'Sign out',
  revoke: 'Sign out on all devices',
  delete_cloud: 'Delete cloud data',
  delete_account: 'Delete Quillo account',
};

const CONFIRMS: Record<Dialog['kind'], string> = {
  switch: 'Switch account',
  sign_out: 'Sign out',
  revoke: 'Confirm with Google',
  delete_cloud: 'Confirm with Google',
  delete_account: 'Confirm with Google and delete',
};

function OperationDialog({ dialog, onChange, onCancel, onConfirm }: { dialog: Dialog; onChange: (d: Dialog) => void; onCancel: () => void; onConfirm: () => void }) {
  return (
    <ModalDialog title={TITLES[dialog.kind]} onClose={onCancel} className="account-dialog">
      <form
        onSubmit={(e) => {
          e.preventDefault();
          onConfirm();
        }}
      >
        {dialog.kind === 'revoke' && <p>{TEXTS.revokeDialog}</p>}
        {dialog.kind === 'delete_account' && (
          <>
            <p>
              This deletes your Quillo account and all its settings, dictionary and transcripts in the cloud, then signs out every device.
              <strong> Your Google account is not deleted.</strong>
              <strong> Signing in with Google later creates a new, empty Quillo account.</strong>
            </p>
            <p>{TEXTS.deleteAccountStays}</p>
          </>
        )}
        {dialog.kind === 'delete_cloud' && <DeleteCloudFields dialog={dialog} onChange={onChange} />}
        {dialog.kind !== 'delete_cloud' && showsChoice(dialog) && (
          <fieldset className="account-choice">
            <legend>{choiceLegend(dialog.copy)}</legend>
            {CHOICES.map((c) => (
              <label key={c.id}>
                <input
                  type="radio"
                  name="local-copy"
                  value={c.id}
                  checked={dialog.choice === c.id}
                  onChange={() => onChange({ ...dialog, choice: c.id as LocalCopyChoice })}
                />
                <span>
                  <b>{c.label}</b>
                  <small className="account-explain">{c.explanation}</small>
                </span>
              </label>
            ))}
            {unsyncedLine(dialog.copy) !== null && <p className="account-unsynced">{unsyncedLine(dialog.copy)}</p>}
          </fieldset>
        )}
        <div className="account-dialog-actions">
          <button type="button" onClick={onCancel}>
            Cancel
          </button>
          <button type="submit" className={dialog.kind === 'delete_account' ? 'account-danger' : 'account-primary'} disabled={!canConfirm(dialog)}>
            {CONFIRMS[dialog.kind]}
          </button>
        </div>
      </form>
    </ModalDialog>
  );
}

function DeleteCloudFields({ dialog, onChange }: { dialog: DeleteCloudDialog; onChange: (d: Dialog) => void }) {
  return (
    <>
      <fieldset className="account-choice">
        <legend>Delete from the cloud</legend>
        {CATEGORY_ROWS.map((c) => (
          <label key={c.id}>
            <input
              type="checkbox"
              checked={dialog.categories.includes(c.id)}
              onChange={(e) => onChange({ ...dialog, categories: toggleCategory(dialog.categories, c.id, e.currentTarget.checked) })}
            />
            <span>
              <b>{c.label}</b>
            </span>
          </label>
        ))}
      </fieldset>
      <fieldset className="account-choice">
        <legend>Your devices</legend>
        <label>
          <input type="radio" name="everywhere" checked={!dialog.everywhere} onChange={() => onChange({ ...dialog, everywhere: false })} />
          <span>
            <b>Delete cloud data only</b>
            <small> — every device keeps its copies, and nothing is uploaded again unless you turn sync back on.</small>
          </span>
        </label>
        <label>
          <input type="radio" name="everywhere" checked={dialog.everywhere} onChange={() => onChange({ ...dialog, everywhere: true })} />
          <span>
            <b>Delete everywhere</b>
            <small> — each device also removes its synced copies when it next connects.</small>
          </span>
        </label>
      </fieldset>
      <p className="account-unsynced">
        Recordings and transcripts that were never uploaded stay on the device that made them. Files you exported are not affected. Google asks you to
        confirm it is you first.
      </p>
    </>
  );
}
