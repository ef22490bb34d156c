// What the app root hands the sections that edit its own state: the desktop preferences hook, the
// theme choice, quitting and the setup guide. Provided around the settings window.
import { createContext, useContext } from 'react';
import type { DesktopPreferencesHook } from '../../../preferences/use-desktop-preferences';
import type { Theme } from '../../../theme/themes';
import type { PageSettings } from '../host/settings-source';
import type { UpdateCommand, UpdatesState } from '../../../updates/model';

export interface SectionInputs {
  preferences: DesktopPreferencesHook;
  theme: Theme;
  themes: readonly Theme[];
  selectTheme(id: string): void;
  quit(): void;
  // Rejects when the guide could not be reopened.
  rerunGuide(): Promise<void>;
  // The transcription settings, saved at once on every change; the save answers a failure's
  // sentence or null.
  settings: PageSettings;
  saveSettings(settings: PageSettings): Promise<string | null>;
  // The language check of the current speech settings, or null.
  capability: string | null;
  // The updates hook of the app root; not enabled outside the desktop shell.
  updates: { enabled: boolean; state: UpdatesState; action(command: UpdateCommand): void };
  // How many recordings the page holds.
  recordings: number;
  // A dictation runs: the controls that need the session idle are disabled.
  disabled: boolean;
}

export const SectionInputsContext = createContext<SectionInputs | null>(null);

export function useSectionInputs(): SectionInputs {
  const inputs = useContext(SectionInputsContext);
  if (inputs === null) throw new Error('The settings sections need the app root’s inputs.');
  return inputs;
}
