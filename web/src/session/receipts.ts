// Start receipts: IndexedDB `vantel-quillo-desktop-receipts`, store `starts`, key = session id.
// They outlive reloads, so a session id is started at most once per web-view profile; the read and
// the add are one strict-durability transaction, so two pages cannot both win the same id.

import { connection } from '../core/idb';

const DATABASE = 'vantel-quillo-desktop-receipts';
const STORE = 'starts';

const database = connection(
  DATABASE,
  1,
  (db) => {
    if (!db.objectStoreNames.contains(STORE)) db.createObjectStore(STORE);
  },
  'Could not open the start receipts.',
);

// True only when this call added the receipt.
export async function reserveStart(sessionId: string): Promise<boolean> {
  const db = await database.get();
  return new Promise<boolean>((resolve, reject) => {
    let tx: IDBTransaction;
    try {
      tx = db.transaction(STORE, 'readwrite', { durability: 'strict' });
    } catch {
      // A connection the engine closed under us: the next start opens a new one.
      database.reset();
      reject(new Error('Could not write the start receipt.'));
      return;
    }
    const store = tx.objectStore(STORE);
    let added = false;
    const read = store.getKey(sessionId);
    read.onsuccess = () => {
      if (read.result !== undefined) return;
      store.add(true, sessionId).onsuccess = () => {
        added = true;
      };
    };
    tx.oncomplete = () => resolve(added);
    tx.onerror = () => reject(new Error('Could not write the start receipt.'));
    tx.onabort = () => reject(new Error('Could not write the start receipt.'));
  });
}
