import { useEffect, useMemo, useState } from 'react';
import type { NativeRecording } from '../../../../capture/status';
import type { Attempt } from '../../../../jobs/job';
import type { StatRecording } from '../../../../statistics/figures';
import { StatisticsScreen } from '../../../../statistics/StatisticsScreen';
import { useStore } from '../../../../ui/use-store';
import { enumParam, setQueryParam } from '../../frame/query';
import type { ScreenProps } from '../../host/screen-props';

const PERIODS = ['7', '30', 'all'] as const;

function statRecording(r: NativeRecording): StatRecording {
  const language = r.input_language === 'he' || r.input_language === 'mixed' ? r.input_language : 'en';
  return { id: r.id, createdAt: new Date(r.created_at_ms), duration: r.duration_ms, language };
}

// The statistics tab in the shell: the owner's saved recordings and tracked jobs, the period in the
// address, and the way back to Home and the settings.
export function Screen({ host }: ScreenProps) {
  const state = useStore(host);
  const owner = state.kind === 'ready' ? state.owner : null;
  const [period, setPeriod] = enumParam('period', PERIODS, '7');
  const [recordings, setRecordings] = useState<StatRecording[] | null>(null);
  const [attempts, setAttempts] = useState<readonly Attempt[]>([]);

  useEffect(() => {
    if (owner === null) return;
    let live = true;
    const read = () => {
      setAttempts(owner.jobs.list());
      owner.capture.list().then(
        (list) => live && setRecordings(list.map(statRecording)),
        () => live && setRecordings([]),
      );
    };
    read();
    const stop = owner.jobs.subscribe(read);
    return () => {
      live = false;
      stop();
    };
  }, [owner]);

  const saved = useMemo(() => new Map(attempts.map((a) => [a.id, a])), [attempts]);
  return (
    <StatisticsScreen
      recordings={recordings ?? []}
      saved={saved}
      loading={owner === null ? state.kind === 'opening' : recordings === null}
      period={period}
      onPeriod={setPeriod}
      onOpenSession={(id) => {
        setQueryParam('tab', null);
        setQueryParam('session', id);
      }}
      onOpenHistory={(filter) => {
        setQueryParam('tab', null);
        setQueryParam('filter', filter);
      }}
      onOpenSettings={(section) => setQueryParam('settings', section)}
    />
  );
}
