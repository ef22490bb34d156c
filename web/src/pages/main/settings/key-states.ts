// The cloud key states both the text models (cloud side) and the API keys section show: the setup
// view's `cloud` list read at once and every 5 s while active, the automatic check of stored,
// never-checked keys on every new list, and "Check key". Replies after unmount are dropped.
import { useCallback, useEffect, useRef, useState } from 'react';
import { failureText } from '../../../core/link';
import { SetupClient } from '../../../setup/client';
import { AutoKeyCheck } from '../../../setup/keys';
import type { CloudEntry } from '../../../setup/view';

export const KEY_POLL_MS = 5000;

const setup = new SetupClient();

export interface KeyStates {
  cloud: CloudEntry[] | null;
  error: string;
  checking: readonly string[];
  reload(): Promise<void>;
  check(provider: string): Promise<void>;
}

export function useKeyStates(active: boolean): KeyStates {
  const [cloud, setCloud] = useState<CloudEntry[] | null>(null);
  const [error, setError] = useState('');
  const [checking, setChecking] = useState<readonly string[]>([]);
  const mounted = useRef(true);
  const take = useRef<(list: CloudEntry[]) => void>(() => {});
  const [auto] = useState(
    () =>
      new AutoKeyCheck(
        async (provider) => {
          const view = await setup.checkCloud(provider);
          take.current(view.cloud);
        },
        (now) => mounted.current && setChecking(now),
      ),
  );
  take.current = (list) => {
    if (!mounted.current) return;
    setCloud(list);
    auto.update(list);
  };
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const reload = useCallback(async () => {
    try {
      const view = await setup.load();
      if (!mounted.current) return;
      setError('');
      take.current(view.cloud);
    } catch (e) {
      if (!mounted.current) return;
      setError(failureText(e) ?? 'Provider keys could not be read.');
    }
  }, []);

  useEffect(() => {
    if (!active) return;
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const round = async () => {
      await reload();
      if (!stopped) timer = setTimeout(() => void round(), KEY_POLL_MS);
    };
    void round();
    return () => {
      stopped = true;
      if (timer !== null) clearTimeout(timer);
    };
  }, [active, reload]);

  const check = useCallback((provider: string) => auto.runCheck(provider), [auto]);
  return { cloud, error, checking, reload, check };
}
