// How many dictations the page keeps: the saved recordings of the native capture store, once per
// id, as the Statistics tab counts them. The job tracker holds only recordings that were sent for
// transcription, so audio saved without a job would go uncounted there. Read while the settings
// window is open, and again whenever a job changes.
import { useEffect, useState } from 'react';
import type { SessionOwner } from '../../../session/owner';
import { uniqueById } from '../../../statistics/figures';

export function useKeptRecordings(owner: SessionOwner | null, open: boolean): number {
  const [count, setCount] = useState(0);
  useEffect(() => {
    if (owner === null || !open) return;
    let live = true;
    const read = () =>
      owner.capture.list().then(
        (list) => live && setCount(uniqueById(list).length),
        () => {},
      );
    void read();
    const stop = owner.jobs.subscribe(() => void read());
    return () => {
      live = false;
      stop();
    };
  }, [owner, open]);
  return count;
}
