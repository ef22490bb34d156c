// `PortableClient`: the one door of the backup, sync and theme screens to the native backup and
// sync commands. Each call resolves to the command's answer, read into its record, and rejects with
// the command's refusal as it came (a code or a sentence, for `syncErrorText`); an answer of
// another shape rejects with "invalid_response". Runs on the page's event loop.
import { nativeLink, type NativeLink } from '../core/link';
import { createStore, type Store } from '../core/store';
import {
  readImportPreview,
  readPortableStatus,
  readReceipt,
  readSyncPreview,
  type Category,
  type Choices,
  type ImportPreview,
  type PortableStatus,
  type Receipt,
  type SyncPreview,
} from './records';

export type SyncAction = 'now' | 'pause' | 'resume' | 'dismiss';
export type ImportMode = 'merge' | 'replace_selected';
export type Disposition = 'restore_and_sync' | 'restore_once';

export const INVALID_RESPONSE = 'invalid_response';

// The answer read into its record; another shape rejects as the native side's own failure would.
export function readOrInvalid<T>(reader: (v: unknown) => T | null): (answer: unknown) => T {
  return (answer) => {
    const value = reader(answer);
    if (value === null) throw INVALID_RESPONSE;
    return value;
  };
}

export class PortableClient {
  constructor(private readonly link: NativeLink = nativeLink) {}

  status(): Promise<PortableStatus> {
    return this.link.invoke('portable_status').then(readOrInvalid(readPortableStatus));
  }

  // True when a file was written; false when the save dialog was cancelled.
  async export(): Promise<boolean> {
    return Boolean(await this.link.invoke('portable_export'));
  }

  // Null when the open dialog was cancelled.
  async preview(categories: readonly Category[], mode: ImportMode): Promise<ImportPreview | null> {
    const answer = await this.link.invoke('portable_import_preview', { categories: [...categories], mode });
    return answer === null || answer === undefined ? null : readOrInvalid(readImportPreview)(answer);
  }

  apply(importId: string, choices: Choices): Promise<Receipt> {
    return this.link.invoke('portable_import_apply', { importId, choices: { ...choices } }).then(readOrInvalid(readReceipt));
  }

  async discard(importId: string): Promise<void> {
    await this.link.invoke('portable_import_discard', { importId });
  }

  rollback(importId: string, rollbackSnapshotId: string, expectedLocalRevision: number): Promise<Receipt> {
    return this.link.invoke('portable_rollback', { importId, rollbackSnapshotId, expectedLocalRevision }).then(readOrInvalid(readReceipt));
  }

  async theme(id: string, kind: string): Promise<void> {
    await this.link.invoke('portable_theme', { id, kind });
  }

  syncPreview(categories: readonly Category[], disposition: Disposition): Promise<SyncPreview> {
    return this.link.invoke('sync_preview', { categories: [...categories], disposition }).then(readOrInvalid(readSyncPreview));
  }

  syncConfirm(importId: string, choices: Choices): Promise<Receipt> {
    return this.link.invoke('sync_confirm', { importId, choices: { ...choices } }).then(readOrInvalid(readReceipt));
  }

  async syncControl(action: SyncAction): Promise<void> {
    await this.link.invoke('sync_control', { action });
  }

  async syncTurnOff(category: string): Promise<void> {
    await this.link.invoke('sync_turn_off', { category });
  }

  async syncResolve(id: string, choice: 'local' | 'incoming'): Promise<void> {
    await this.link.invoke('sync_resolve', { id, choice });
  }

  // The shell's "quillo-sync" events, with their `kind`; resolves to the function that ends them.
  onSync(handler: (kind: string) => void): Promise<() => void> {
    return this.link.listen('quillo-sync', (notice) => handler(notice.kind));
  }
}

export interface StatusView {
  // The last answer of `portable_status`; none before the first.
  status: PortableStatus | null;
  // True after a failed reading, false after a successful one.
  failed: boolean;
}

// The status subscription: reads at once and on every "quillo-sync" event; a reading's answer
// replaces the status as it arrives, so of two overlapping readings the one answering last wins.
// Nothing is heard or stored once closed, also when the listener attaches after the close.
export class PortableStatusFollower implements Store<StatusView> {
  private readonly store = createStore<StatusView>({ status: null, failed: false });
  private unlisten: (() => void) | null = null;
  private closed = false;

  constructor(private readonly client: PortableClient) {}

  get(): StatusView {
    return this.store.get();
  }
  subscribe(listener: () => void): () => void {
    return this.store.subscribe(listener);
  }

  start(): void {
    void this.reload();
    this.client.onSync(() => void this.reload()).then(
      (end) => {
        if (this.closed) end();
        else this.unlisten = end;
      },
      () => {},
    );
  }

  async reload(): Promise<void> {
    if (this.closed) return;
    try {
      const status = await this.client.status();
      if (!this.closed) this.store.set({ status, failed: false });
    } catch {
      if (!this.closed) this.store.set({ ...this.store.get(), failed: true });
    }
  }

  close(): void {
    this.closed = true;
    this.unlisten?.();
    this.unlisten = null;
  }
}
