// The page's copy of its transcription attempts: IndexedDB `vantel-quillo-transcription`, store
// `attempts` keyed by the recording id. Every operation runs one transaction with strict durability
// on the page's one connection, so a write that resolved is on disk before the request it guards
// is sent.
import { connection } from '../core/idb';
import { readAttempt, type Attempt } from './job';

const DATABASE = 'vantel-quillo-transcription';
const STORE = 'attempts';

export const OPEN_FAILED = 'Could not open saved transcription requests. Allow browser storage before retrying.';
export const SAVE_FAILED = 'Could not save the transcription request in this browser. Audio has not been deleted.';
export const FORGET_FAILED = 'Could not remove the saved transcription request from this browser.';
export const CLEAR_FAILED = 'Could not clear the saved transcription requests from this browser.';

const database = connection(
  DATABASE,
  1,
  (db) => {
    if (!db.objectStoreNames.contains(STORE)) db.createObjectStore(STORE, { keyPath: 'id' });
  },
  OPEN_FAILED,
);

async function transact<T>(mode: IDBTransactionMode, failure: string, work: (store: IDBObjectStore) => IDBRequest<T>): Promise<T> {
  const db = await database.get();
  return new Promise<T>((resolve, reject) => {
    let result: T;
    let tx: IDBTransaction;
    try {
      tx = db.transaction(STORE, mode, { durability: 'strict' });
    } catch {
      // A connection the engine closed under us: the next operation opens a new one.
      database.reset();
      reject(new Error(failure));
      return;
    }
    try {
      const request = work(tx.objectStore(STORE));
      request.onsuccess = () => {
        result = request.result;
      };
      tx.oncomplete = () => resolve(result);
      tx.onerror = () => reject(new Error(failure));
      tx.onabort = () => reject(new Error(failure));
    } catch {
      tx.abort();
      reject(new Error(failure));
    }
  });
}

// Records that no longer read as an attempt are left in the store untouched and not loaded.
export async function loadStoredAttempts(): Promise<Attempt[]> {
  const values = await transact<unknown[]>('readonly', OPEN_FAILED, (store) => store.getAll());
  return values.map(readAttempt).filter((a): a is Attempt => a !== null);
}

export async function saveStoredAttempt(attempt: Attempt): Promise<void> {
  await transact('readwrite', SAVE_FAILED, (store) => store.put(attempt));
}

export async function forgetStoredAttempt(id: string): Promise<void> {
  await transact('readwrite', FORGET_FAILED, (store) => store.delete(id));
}

// After history is deleted on the native side: the listed ids in one transaction, or every record.
export async function forgetStoredAttempts(ids: readonly string[] | 'all'): Promise<void> {
  if (ids !== 'all' && ids.length === 0) return;
  await transact('readwrite', CLEAR_FAILED, (store) => (ids === 'all' ? store.clear() : ids.map((id) => store.delete(id)).at(-1)!));
}
