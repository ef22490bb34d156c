import { afterEach, describe, expect, it, vi } from 'vitest';
import { connection } from './idb';

// An `indexedDB.open` whose requests the test answers, and the connections it handed out.
interface FakeRequest {
  onsuccess?: () => void;
  onerror?: () => void;
  onupgradeneeded?: () => void;
  onblocked?: () => void;
  result?: unknown;
}
interface FakeDatabase {
  closed: boolean;
  close(): void;
  onversionchange?: () => void;
  onclose?: () => void;
}

function fakeIndexedDb() {
  const requests: FakeRequest[] = [];
  const databases: FakeDatabase[] = [];
  const request = (i: number): FakeRequest => {
    const found = requests[i];
    if (found === undefined) throw new Error(`no open request ${i}`);
    return found;
  };
  vi.stubGlobal('indexedDB', {
    open: () => {
      const made: FakeRequest = {};
      requests.push(made);
      return made;
    },
  });
  const succeed = (i: number) => {
    const db: FakeDatabase = {
      closed: false,
      close() {
        this.closed = true;
      },
    };
    databases.push(db);
    request(i).result = db;
    request(i).onsuccess?.();
    return db;
  };
  return { requests, databases, succeed, request };
}

afterEach(() => vi.unstubAllGlobals());

describe('connection', () => {
  it('opens once and hands the same connection to every caller, also while the open is pending', async () => {
    const idb = fakeIndexedDb();
    const c = connection('d', 1, () => undefined, 'open failed');
    const a = c.get();
    const b = c.get();
    const db = idb.succeed(0);
    expect(await a).toBe(db);
    expect(await b).toBe(db);
    expect(await c.get()).toBe(db);
    expect(idb.requests).toHaveLength(1);
  });

  it('does not remember a failed or blocked open', async () => {
    const idb = fakeIndexedDb();
    const c = connection('d', 1, () => undefined, 'open failed');
    const first = c.get();
    idb.request(0).onerror?.();
    await expect(first).rejects.toThrow('open failed');
    const second = c.get();
    idb.request(1).onblocked?.();
    await expect(second).rejects.toThrow('open failed');
    const third = c.get();
    const db = idb.succeed(2);
    expect(await third).toBe(db);
  });

  it('gives the connection up to another page’s version change, an engine close or a reset, and opens anew', async () => {
    const idb = fakeIndexedDb();
    const c = connection('d', 1, () => undefined, 'open failed');
    const pending = c.get();
    const first = idb.succeed(0);
    await pending;
    first.onversionchange?.();
    expect(first.closed).toBe(true);

    const again = c.get();
    const second = idb.succeed(1);
    expect(await again).toBe(second);
    second.onclose?.();

    const third = c.get();
    const db3 = idb.succeed(2);
    expect(await third).toBe(db3);
    c.reset();
    await Promise.resolve();
    await Promise.resolve();
    expect(db3.closed).toBe(true);
    const fourth = c.get();
    expect(idb.requests).toHaveLength(4);
    // A late close event of an older connection does not drop the current one.
    first.onclose?.();
    const db4 = idb.succeed(3);
    expect(await fourth).toBe(db4);
    expect(await c.get()).toBe(db4);
    expect(idb.requests).toHaveLength(4);
  });

  it('runs the upgrade on the new database', async () => {
    const idb = fakeIndexedDb();
    const upgraded: unknown[] = [];
    const c = connection('d', 1, (db) => upgraded.push(db), 'open failed');
    const got = c.get();
    idb.request(0).result = { marker: true };
    idb.request(0).onupgradeneeded?.();
    idb.succeed(0);
    await got;
    expect(upgraded).toEqual([{ marker: true }]);
  });
});
