// The main page's router: the screen is named in the address hash (`#history`), so a reload or the
// shell's "open at" keeps it; an unknown or empty name shows the first screen. It listens to the
// page only while a view listens to it. Runs on the page's event loop.
import type { Store } from '../../core/store';

export function routeFromHash<N extends string>(hash: string, names: readonly [N, ...N[]]): N {
  const name = hash.replace(/^#\/?/, '');
  return names.find((n) => n === name) ?? names[0];
}

export interface HashTarget {
  location: { hash: string };
  addEventListener(type: 'hashchange', listener: () => void): void;
  removeEventListener(type: 'hashchange', listener: () => void): void;
}

export interface Router<N extends string> extends Store<N> {
  go(name: N): void;
}

export function hashRouter<N extends string>(names: readonly [N, ...N[]], target: HashTarget): Router<N> {
  const listeners = new Set<() => void>();
  const changed = () => [...listeners].forEach((listener) => listener());
  return {
    get: () => routeFromHash(target.location.hash, names),
    subscribe(listener) {
      if (listeners.size === 0) target.addEventListener('hashchange', changed);
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
        if (listeners.size === 0) target.removeEventListener('hashchange', changed);
      };
    },
    go(name) {
      target.location.hash = `#${name}`;
      changed();
    },
  };
}
