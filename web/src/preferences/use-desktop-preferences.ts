// The hook screens use to show and save the desktop preferences: read on creation, never written
// to after the screen has gone.
import { useEffect, useState } from 'react';
import { useStore } from '../ui/use-store';
import { PreferencesClient, type Preferences } from './client';
import { DesktopPreferences, type DesktopPreferencesState } from './desktop-preferences';

export type DesktopPreferencesHook = DesktopPreferencesState & {
  save(preferences: Preferences): Promise<boolean>;
  reload(): Promise<void>;
  setStatus(status: string): void;
};

export function useDesktopPreferences(client: Pick<PreferencesClient, 'get' | 'save'> = new PreferencesClient()): DesktopPreferencesHook {
  const [model] = useState(() => new DesktopPreferences(client));
  useEffect(() => {
    void model.reload();
    return () => model.close();
  }, [model]);
  const state = useStore(model.store);
  return {
    ...state,
    save: (preferences) => model.save(preferences),
    reload: () => model.reload(),
    setStatus: (status) => model.setStatus(status),
  };
}
