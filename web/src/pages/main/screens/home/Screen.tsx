import { PRODUCT_NAME } from '../../../../bridge/product';
import { Card } from '../../../../ui/Card';
import { Spinner } from '../../../../ui/Spinner';
import { useStore } from '../../../../ui/use-store';
import type { ScreenProps } from '../../host/screen-props';
import { homeView } from './model';
import { SessionLine } from './SessionLine';

// The home screen: until the session owner exists, a card saying so (with "Retry now" after a
// failure). Its dictation views arrive with the features that own them.
export function Screen({ desktop, host, retry }: ScreenProps) {
  const state = useStore(host);
  const view = homeView(desktop, state);
  if (view.startup === 'failed') {
    return (
      <Card>
        <h2>Your saved dictations could not be opened yet</h2>
        <p>
          {PRODUCT_NAME} keeps retrying on its own. If this lasts, check free disk space and your profile's permissions. Nothing has been
          deleted.
        </p>
        <button type="button" onClick={retry}>
          Retry now
        </button>
      </Card>
    );
  }
  if (view.startup === 'opening') {
    return (
      <Card>
        <Spinner />
        <p>Opening your dictations…</p>
      </Card>
    );
  }
  return state.kind === 'ready' ? <SessionLine owner={state.owner} /> : null;
}
