// What the main page hands every screen: whether it runs in the desktop shell, the session host's
// state (the page's one session owner once it exists) and a way to try opening it again.
import type { VocabularyDocument } from '../../../bridge/vocabulary';
import type { Store } from '../../../core/store';
import type { HostState } from './session-host';

export interface ScreenProps {
  desktop: boolean;
  host: Store<HostState>;
  retry(): void;
  // Hands a dictionary document the service has just stored to the page's transcription settings.
  vocabularySaved?(document: VocabularyDocument): void;
}
