import { useMemo } from 'react';
import type { SessionOwner } from '../../../../session/owner';
import { useStore } from '../../../../ui/use-store';
import { sessionStatusStore } from '../../host/session-status';

// A plain line on the current dictation, until the dictation dock takes its place.
export function SessionLine({ owner }: { owner: SessionOwner }) {
  const view = useStore(useMemo(() => sessionStatusStore(owner), [owner]));
  return (
    <p className="app-session" role="status" data-state={view.state}>
      {view.text}
    </p>
  );
}
