// Keeps what did not change: a value read again (a poll's answer, parsed anew each time) is handed
// back as the previous one where it is equal to it, in whole or in part, so that a store told of it
// changes nothing and a view given it renders nothing. Plain data only (what JSON carries); any
// other object counts as equal only to itself.

function plain(value: unknown): value is Record<string, unknown> {
  if (value === null || typeof value !== 'object') return false;
  const proto = Object.getPrototypeOf(value) as unknown;
  return proto === Object.prototype || proto === null;
}

// `next` with every part equal to the same part of `prev` replaced by that part of `prev`; `prev`
// itself when the two are equal throughout.
export function keepSame<T>(prev: T, next: T): T {
  if (Object.is(prev, next)) return prev;
  if (Array.isArray(prev) && Array.isArray(next)) {
    const items = next.map((item, i) => (i < prev.length ? keepSame(prev[i], item) : item));
    return prev.length === next.length && items.every((item, i) => item === prev[i]) ? prev : (items as T);
  }
  if (plain(prev) && plain(next)) {
    const keys = Object.keys(next);
    const out: Record<string, unknown> = {};
    let same = keys.length === Object.keys(prev).length;
    for (const key of keys) {
      const kept = Object.prototype.hasOwnProperty.call(prev, key) ? keepSame(prev[key], next[key]) : next[key];
      out[key] = kept;
      if (!Object.prototype.hasOwnProperty.call(prev, key) || kept !== prev[key]) same = false;
    }
    return same ? prev : (out as T);
  }
  return next;
}
