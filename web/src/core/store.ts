// A readable value that tells when it changes: what a screen's model offers its view. `get`
// returns the same object until the next change, as React's external-store hook requires.
// Runs on the page's event loop.

export interface Store<T> {
  get(): T;
  subscribe(listener: () => void): () => void;
}

export interface WritableStore<T> extends Store<T> {
  set(value: T): void;
}

// A store holding one value; `set` with an equal value (Object.is) changes nothing.
export function createStore<T>(initial: T): WritableStore<T> {
  let value = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => value,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    set(next) {
      if (Object.is(next, value)) return;
      value = next;
      for (const listener of [...listeners]) {
        try {
          listener();
        } catch {
          // A view's failure is its own.
        }
      }
    },
  };
}
