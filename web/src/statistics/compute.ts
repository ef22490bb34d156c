// Every figure of the Statistics tab from its inputs at one moment: what the screen renders, and
// what the timing over a large history measures. Pure.
import type { ProcessingAttempt } from './attempts';
import {
  chartDays,
  change,
  hourGrid,
  highlights,
  languageShares,
  periodRecordings,
  previousRecordings,
  sparklinePoints,
  streaks,
  timeSavedMs,
  totals,
  axisTop,
  type Period,
  type Saved,
  type StatRecording,
} from './figures';
import {
  dailyModelColumns,
  polishedShare,
  reliability,
  speechModelGroups,
  succeededJobIds,
  suggestions,
  superAttempts,
  superFacts,
  textModelGroups,
  textScale,
} from './models';
import { formatDuration } from './figures';

export interface StatisticsInputs {
  recordings: readonly StatRecording[];
  saved: Saved;
  attempts: ReadonlyMap<string, readonly ProcessingAttempt[]>;
  period: Period;
  typingWpm: number;
  now: Date;
}

export function computeStatistics(input: StatisticsInputs) {
  const { recordings, saved, period, now } = input;
  const list = periodRecordings(recordings, period, now);
  const previous = previousRecordings(recordings, period, now);
  const current = totals(list, saved);
  const before = previous === null ? null : totals(previous, saved);
  const days = chartDays(list, saved, period, now);
  const jobIds = succeededJobIds(list, saved);
  const supers = superAttempts(jobIds, input.attempts);
  const groups = textModelGroups(supers);
  return {
    list,
    jobIds,
    totals: current,
    changes: {
      words: change(current.words, before?.words),
      duration: change(current.durationMs, before?.durationMs),
      pace: change(current.wordsPerMinute, before?.wordsPerMinute),
    },
    savedMs: timeSavedMs(current.words, input.typingWpm, current.durationMs),
    days,
    sparkWords: sparklinePoints(days.map((d) => d.words)),
    sparkDuration: sparklinePoints(days.map((d) => d.durationMs)),
    top: axisTop(Math.max(0, ...days.map((d) => d.words))),
    languages: languageShares(list, saved),
    streaks: streaks(uniqueRecordings(recordings), now),
    grid: hourGrid(list, saved),
    highlights: highlights(list, saved),
    polished: polishedShare(supers, current.transcribed),
    reliability: reliability(list, saved),
    speech: speechModelGroups(list, saved),
    supers,
    groups,
    scale: textScale(groups),
    suggestions: suggestions(groups, supers, formatDuration),
    superFacts: superFacts(supers),
    columns: dailyModelColumns(days, list, saved, supers, groups),
  };
}

function uniqueRecordings(recordings: readonly StatRecording[]): StatRecording[] {
  const seen = new Set<string>();
  return recordings.filter((r) => !seen.has(r.id) && (seen.add(r.id), true));
}

export type Statistics = ReturnType<typeof computeStatistics>;
