// What the main page hands every screen: whether it runs in the desktop shell, the session host's
// state (the page's one session owner once it exists) and a way to try opening it again.
import type { Store } from '../../../core/store';
import type { HostState } from './session-host';

export interface ScreenProps {
  desktop: boolean;
  host: Store<HostState>;
  retry(): void;
}
