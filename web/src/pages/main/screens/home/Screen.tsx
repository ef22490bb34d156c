import { useMemo } from 'react';
import { PRODUCT_NAME } from '../../../../bridge/product';
import { languageProblem, pageCatalog, type TranscriptionLanguageSettings } from '../../../../catalog/catalog';
import { HomeScreen } from '../../../../home/HomeScreen';
import type { HomeSettings } from '../../../../home/inputs';
import type { SessionOwner } from '../../../../session/owner';
import { RecorderView } from '../../../../session/recorder-view';
import { Card } from '../../../../ui/Card';
import { Spinner } from '../../../../ui/Spinner';
import { useStore } from '../../../../ui/use-store';
import type { PageSettings, SettingsPoll } from '../../host/settings-source';
import type { ScreenProps } from '../../host/screen-props';
import { JobsAdapter } from '../../root/jobs';
import { homeView } from './model';
import { SessionLine } from './SessionLine';

// The home screen: until the session owner exists, a card saying so (with "Retry now" after a
// failure); then the Home tab over the owner and the root's settings.
export function Screen({ desktop, host, retry, capture, settings, openSettings, recordingChord }: ScreenProps) {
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
  if (state.kind !== 'ready') return null;
  if (settings === undefined) return <SessionLine owner={state.owner} />;
  return (
    <HomeMount
      owner={state.owner}
      poll={settings}
      rootCapture={capture}
      openSettings={openSettings ?? (() => {})}
      chord={recordingChord ?? NO_CHORD}
    />
  );
}

const NO_CHORD = { shortcut: null, toggle: false };

// Home drives capture through the root's recorder view (one made here only stands in while the root
// has none); the jobs adapter lives as long as the tab. The recording chord comes from the root's
// desktop preferences; while they are unread the dock and hero use their wording for no shortcut.
function HomeMount({
  owner,
  poll,
  rootCapture,
  openSettings,
  chord,
}: {
  owner: SessionOwner;
  poll: SettingsPoll;
  rootCapture: RecorderView | null;
  openSettings: (id: string) => void;
  chord: { shortcut: string | null; toggle: boolean };
}) {
  const s = useStore(poll);
  const local = useMemo(() => new RecorderView(s.settings.transcription.input_language as string, owner.recorder), [owner]);
  const capture = rootCapture ?? local;
  const jobs = useMemo(() => new JobsAdapter(owner), [owner]);
  const ready = poll.readiness();
  const transcription = s.settings.transcription as HomeSettings['transcription'];
  return (
    <HomeScreen
      owner={owner}
      capture={capture}
      jobs={jobs}
      settings={s.settings as unknown as HomeSettings}
      usable={ready.usable}
      unavailableReason={ready.reason}
      capabilityIssue={languageProblem(pageCatalog, transcription as unknown as TranscriptionLanguageSettings)}
      shortcut={chord.shortcut}
      toggle={chord.toggle}
      providers={s.providers}
      openSettings={openSettings}
      saveSettings={(next) => void poll.save(next as unknown as PageSettings)}
      cancel={() =>
        void owner.dispatch({
          version: 1,
          kind: 'command',
          epoch: owner.snapshot().epoch,
          command_id: crypto.randomUUID(),
          action: 'cancel',
          session_id: owner.snapshot().session_id,
        })
      }
    />
  );
}
