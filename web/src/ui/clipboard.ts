// The screens' clipboard copy: the status store over the asynchronous clipboard, cleared when the
// screen goes away.
import { useCallback, useEffect, useMemo } from 'react';
import { systemClock } from '../core/clock';
import { ClipboardStatus } from './clipboard-status';
import { useStore } from './use-store';

export function clipboardCopy(duration = 1600): { copied: string; message: string; copy: (text: string, key?: string) => Promise<boolean> } {
  const status = useMemo(() => new ClipboardStatus((text) => navigator.clipboard.writeText(text), systemClock, duration), [duration]);
  useEffect(() => () => status.cancel(), [status]);
  const { copied, message } = useStore(status);
  const copy = useCallback((text: string, key?: string) => status.copy(text, key), [status]);
  return { copied, message, copy };
}
