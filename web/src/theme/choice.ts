// The user's theme choice: read from local storage at start, applied on every change, and kept in
// step with the account's synchronised theme setting.

import { createStore, type Store } from '../core/store';
import { PortableClient } from '../portable/client';
import type { PortableStatus } from '../portable/records';
import { applyTheme, THEME_STORAGE_KEY, themeById, themes, type Theme } from './themes';

export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

// Storage failures (private mode, a full quota, a blocked store) leave the default in force.
export function storedThemeId(storage: KeyValueStorage | undefined): string | null {
  try {
    return storage?.getItem(THEME_STORAGE_KEY) ?? null;
  } catch {
    return null;
  }
}

// Also a store of the current theme, so that what names it follows every change, the synchronised
// ones included, and not only the picks made on screen.
export interface ThemeChoice extends Store<Theme> {
  readonly themes: readonly Theme[];
  theme(): Theme;
  select(id: string): void;
}

export function themeChoice(
  onChange: (theme: Theme) => void,
  storage: KeyValueStorage | undefined,
  apply: (theme: Theme) => void = (t) => applyTheme(t),
): ThemeChoice {
  const current = createStore(themeById(storedThemeId(storage)));
  apply(current.get());
  onChange(current.get());
  return {
    themes,
    theme: current.get,
    get: current.get,
    subscribe: current.subscribe,
    select(id: string) {
      const next = themeById(id);
      try {
        storage?.setItem(THEME_STORAGE_KEY, next.id);
      } catch {
        // The choice still applies for this page's life.
      }
      if (next === current.get()) return;
      apply(next);
      current.set(next);
      onChange(next);
    },
  };
}

// Keeps the choice in step with the synchronised theme. Call `changed` after every change of the
// current theme; call the returned stop function to end the subscription. Desktop only.
export function themeSync(choice: ThemeChoice, client: PortableClient = new PortableClient()): { changed(): void; ready: Promise<void>; stop(): void } {
  let firstReadDone = false;
  let recorded: string | null = null;
  let unlisten: (() => void) | null = null;
  let stopped = false;

  const record = () => {
    const t = choice.theme();
    recorded = `${t.id}/${t.kind}`;
    client.theme(t.id, t.kind).catch(() => {});
  };

  const check = async () => {
    let status: PortableStatus | null = null;
    try {
      status = await client.status();
    } catch {
      status = null;
    }
    const synced = status?.theme ?? null;
    if (synced !== null && synced.kind !== choice.theme().kind) {
      choice.select(synced.id);
    } else if (status !== null) {
      record();
    }
  };

  const ready = check().finally(() => {
    firstReadDone = true;
  });
  client
    .onSync((kind) => {
      if (kind === 'applied') void check();
    })
    .then((end) => {
      if (stopped) end();
      else unlisten = end;
    })
    .catch(() => {});

  return {
    ready,
    changed() {
      const t = choice.theme();
      if (firstReadDone && recorded !== `${t.id}/${t.kind}`) record();
    },
    stop() {
      stopped = true;
      unlisten?.();
    },
  };
}
