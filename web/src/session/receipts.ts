// Start receipts: IndexedDB `vantel-quillo-desktop-receipts`, store `starts`, key = session id.
// They outlive reloads, so a session id is started at most once per web-view profile; the read and
// the add are one strict-durability transaction, so two pages cannot both win the same id.

const DATABASE = 'vantel-quillo-desktop-receipts';
const STORE = 'starts';

function open(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(DATABASE, 1);
    request.onupgradeneeded = () => {
      if (!request.result.objectStoreNames.contains(STORE)) request.result.createObjectStore(STORE);
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(new Error('Could not open the start receipts.'));
    request.onblocked = () => reject(new Error('Could not open the start receipts.'));
  });
}

// True only when this call added the receipt.
export async function reserveStart(sessionId: string): Promise<boolean> {
  const db = await open();
  try {
    return await new Promise<boolean>((resolve, reject) => {
      const tx = db.transaction(STORE, 'readwrite', { durability: 'strict' });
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
  } finally {
    db.close();
  }
}
