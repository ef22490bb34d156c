// The main page's view state in the query of its address. Writes replace the history entry (or
// push one when asked) and fire "quillo:urlchange"; readers re-read on that event and on history
// navigation. A default value is never written. Runs on the page's thread.
import { useCallback, useSyncExternalStore } from 'react';

export const URL_CHANGE = 'quillo:urlchange';

export interface AddressParts {
  pathname: string;
  search: string;
  hash: string;
}

// The address with `key` set to `value`, or removed for null.
export function addressWith(location: AddressParts, key: string, value: string | null): string {
  const query = new URLSearchParams(location.search);
  if (value === null) query.delete(key);
  else query.set(key, value);
  const text = query.toString();
  return `${location.pathname}${text === '' ? '' : `?${text}`}${location.hash}`;
}

export function enumValue<T extends string>(search: string, key: string, allowed: readonly T[], fallback: T): T {
  const value = new URLSearchParams(search).get(key);
  return allowed.find((a) => a === value) ?? fallback;
}

// What an enum setter writes: nothing for the default.
export function enumWritten<T extends string>(value: T, fallback: T): T | null {
  return value === fallback ? null : value;
}

export function textValue(search: string, key: string): string | null {
  return new URLSearchParams(search).get(key);
}

export function setQueryParam(key: string, value: string | null, options: { push?: boolean } = {}): void {
  const next = addressWith(window.location, key, value);
  if (options.push) window.history.pushState(window.history.state, '', next);
  else window.history.replaceState(window.history.state, '', next);
  window.dispatchEvent(new Event(URL_CHANGE));
}

function subscribe(listener: () => void): () => void {
  window.addEventListener('popstate', listener);
  window.addEventListener(URL_CHANGE, listener);
  return () => {
    window.removeEventListener('popstate', listener);
    window.removeEventListener(URL_CHANGE, listener);
  };
}

export function useSearch(): string {
  return useSyncExternalStore(subscribe, () => window.location.search);
}

export function enumParam<T extends string>(key: string, allowed: readonly T[], fallback: T): [T, (value: T) => void] {
  const value = enumValue(useSearch(), key, allowed, fallback);
  const set = useCallback((next: T) => setQueryParam(key, enumWritten(next, fallback)), [key, fallback]);
  return [value, set];
}

export function textParam(key: string): [string | null, (value: string | null) => void] {
  const set = useCallback((next: string | null) => setQueryParam(key, next), [key]);
  return [textValue(useSearch(), key), set];
}
