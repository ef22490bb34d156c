import { useEffect, useMemo, useState } from 'react';
import { rawText } from '../../jobs/job';
import { LevelWindow } from '../../home/levels';
import type { SessionSnapshot } from '../../session/message';
import type { SessionOwner } from '../../session/owner';
import type { RecorderView } from '../../session/recorder-view';
import { GUIDE_LEVELS, type GuideDictation } from '../../guide/dictation';
import { SetupGuide } from '../../guide/SetupGuide';
import { useStore } from '../../ui/use-store';
import { capabilityIssue, type SettingsPoll } from './host/settings-source';
import { sessionFailure } from './root/jobs';

// The guide in the app root's place: the owner's dictation as the guide reads it, and the page's
// settings with their save.
export function GuideSlot({
  owner,
  capture,
  snapshot,
  poll,
  onFinish,
}: {
  owner: SessionOwner | null;
  capture: RecorderView | null;
  snapshot: SessionSnapshot;
  poll: SettingsPoll;
  onFinish: () => void;
}) {
  const [window] = useState(() => new LevelWindow(GUIDE_LEVELS));
  const [levels, setLevels] = useState<readonly number[]>(window.levels());
  useEffect(() => {
    if (owner === null) return;
    return owner.subscribe((m) => {
      if (m.kind !== 'level') return;
      window.push(m.rms, Date.now());
      setLevels(window.levels());
    });
  }, [owner, window]);
  useEffect(() => {
    if (snapshot.state !== 'capturing') {
      window.reset();
      setLevels(window.levels());
    }
  }, [snapshot.state, window]);

  const settingsState = useStore(poll);
  // Outside a failed dictation, why the next one will not be transcribed, so the practice step
  // says so before the user speaks into a dictation that can only be saved.
  const ready = poll.readiness();
  const idle = (ready.reasonIsNote ? null : ready.reason) ?? capabilityIssue(settingsState.settings);
  const note = ready.reasonIsNote ? ready.reason : null;
  const id = snapshot.session_id;
  const job = id === null || owner === null ? undefined : owner.jobs.get(id)?.job;
  const transcript = job !== undefined && job.status.state === 'succeeded' ? rawText(job) : null;
  const dictation: GuideDictation = useMemo(
    () => ({
      snapshot,
      transcript,
      problem: snapshot.state === 'error' ? sessionFailure(snapshot.error_code) : idle,
      note,
      levels,
      start: () => void capture?.start(),
      stop: () => void capture?.stop(),
    }),
    [snapshot, transcript, idle, note, levels, capture],
  );
  const settings = settingsState.settings;
  return <SetupGuide dictation={dictation} settings={settings} saveSettings={async (s) => {
        // The step that asked shows a failed save where the user acted.
        const failed = await poll.save(s);
        if (failed !== null) throw new Error(failed);
      }} onFinish={onFinish} />;
}
