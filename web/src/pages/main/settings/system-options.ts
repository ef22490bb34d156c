// The system options of the sections that show them: read on mount and again on every window
// focus (a change made in the system's own settings then shows up).
import { useEffect, useState } from 'react';
import { nativeLink } from '../../../core/link';
import { SystemOptions, type SystemOptionsState } from '../../../system-options/model';
import { useStore } from '../../../ui/use-store';

export function useSystemOptions(): SystemOptionsState & { options: SystemOptions } {
  const [options] = useState(() => new SystemOptions(nativeLink));
  useEffect(() => {
    void options.read();
    const onFocus = () => void options.read();
    window.addEventListener('focus', onFocus);
    return () => {
      window.removeEventListener('focus', onFocus);
      options.close();
    };
  }, [options]);
  return { ...useStore(options.store), options };
}
