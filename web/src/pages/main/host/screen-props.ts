// What the main page hands every screen: whether it runs in the desktop shell, the session host's
// state (the page's one session owner once it exists), a way to try opening it again, and the
// capture controller over the owner's recorder (none until the owner exists).
import type { Store } from '../../../core/store';
import type { RecorderView } from '../../../session/recorder-view';
import type { HostState } from './session-host';

export interface ScreenProps {
  desktop: boolean;
  host: Store<HostState>;
  retry(): void;
  capture: RecorderView | null;
}
