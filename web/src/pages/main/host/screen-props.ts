// What the main page hands every screen: whether it runs in the desktop shell, the session host's
// state (the page's one session owner once it exists), a way to try opening it again, and the
// capture controller over the owner's recorder (none until the owner exists), and the settings the
// root reads.
import type { VocabularyDocument } from '../../../bridge/vocabulary';
import type { Store } from '../../../core/store';
import type { RecorderView } from '../../../session/recorder-view';
import type { HostState } from './session-host';
import type { SettingsPoll } from './settings-source';

export interface ScreenProps {
  desktop: boolean;
  host: Store<HostState>;
  retry(): void;
  capture: RecorderView | null;
  // Hands a dictionary document the service has just stored to the page's transcription settings.
  vocabularySaved?(document: VocabularyDocument): void;
  // The root's settings poll and its way to open a settings section, once the shell shows.
  settings?: SettingsPoll | undefined;
  openSettings?: (section: string) => void;
  // The recording chord of the desktop preferences as stored (null while unread or unset) and
  // whether it toggles rather than being held.
  recordingChord?: { shortcut: string | null; toggle: boolean };
}
