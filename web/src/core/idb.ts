// One open IndexedDB connection per database for the page's life. Opening costs far more than a
// transaction on an open connection (the engine opens the database's files again once its last
// connection has closed), and the dictation road writes records on its way to the paste. The
// connection is given up when another page asks for a version change or the engine closes it,
// and opened again on the next use; a failed open is not remembered.
export interface Connection {
  get(): Promise<IDBDatabase>;
  // Drops the connection, e.g. after a transaction could not be started on it. Transactions
  // already started on it still finish.
  reset(): void;
}

export function connection(name: string, version: number, upgrade: (db: IDBDatabase) => void, failure: string): Connection {
  let current: Promise<IDBDatabase> | null = null;

  const open = () =>
    new Promise<IDBDatabase>((resolve, reject) => {
      let request: IDBOpenDBRequest;
      try {
        request = indexedDB.open(name, version);
      } catch {
        reject(new Error(failure));
        return;
      }
      request.onupgradeneeded = () => upgrade(request.result);
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(new Error(failure));
      request.onblocked = () => reject(new Error(failure));
    });

  return {
    get() {
      if (current !== null) return current;
      const attempt: Promise<IDBDatabase> = open().then((db) => {
        const forget = () => {
          if (current === attempt) current = null;
        };
        db.onversionchange = () => {
          db.close();
          forget();
        };
        db.onclose = forget;
        return db;
      });
      current = attempt;
      attempt.catch(() => {
        if (current === attempt) current = null;
      });
      return attempt;
    },
    reset() {
      const held = current;
      current = null;
      held?.then((db) => db.close()).catch(() => undefined);
    },
  };
}
