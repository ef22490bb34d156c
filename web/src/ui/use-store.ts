// The one way a view reads a model: React's external-store hook over a Store.
import { useSyncExternalStore } from 'react';
import type { Store } from '../core/store';

export function useStore<T>(store: Store<T>): T {
  return useSyncExternalStore(
    (listener) => store.subscribe(listener),
    () => store.get(),
  );
}
