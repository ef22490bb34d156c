import { useEffect, useState } from 'react';
import { isDesktop } from '../bridge/host';
import { PortableClient, PortableStatusFollower } from '../portable/client';
import { useStore } from '../ui/use-store';
import { BackupGroup, SyncGroup } from './BackupGroups';
import { HistoryGroup } from './HistoryGroup';
import './sync-settings.css';

// The groups of the account section that move data between this computer, a file and the account:
// transcript history (made anew for each account generation), backup and restore once the status
// has been read, and sync between devices when it can be offered to a signed-in user. Desktop only.
export function DataGroups({ signedIn, generation }: { signedIn: boolean; generation: number | null }) {
  const [followers, setFollowers] = useState<{ client: PortableClient; follower: PortableStatusFollower } | null>(null);
  useEffect(() => {
    if (!isDesktop()) return;
    const client = new PortableClient();
    const follower = new PortableStatusFollower(client);
    setFollowers({ client, follower });
    follower.start();
    return () => follower.close();
  }, []);
  if (followers === null) return null;
  return <Groups {...followers} signedIn={signedIn} generation={generation} />;
}

function Groups({ client, follower, signedIn, generation }: { client: PortableClient; follower: PortableStatusFollower; signedIn: boolean; generation: number | null }) {
  const { status } = useStore(follower);
  const offered = status?.sync_available === true && signedIn;
  return (
    <>
      <HistoryGroup key={generation ?? 'none'} offered={offered} />
      {status !== null && <BackupGroup client={client} follower={follower} status={status} />}
      {status !== null && offered && <SyncGroup client={client} follower={follower} status={status} now={Date.now()} />}
    </>
  );
}
