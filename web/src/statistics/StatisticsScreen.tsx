// The Statistics tab: figures from the saved recordings and their jobs, the engines' cards, the
// dictation table with its timing dialog, and the stage-timing export. The view only renders what
// `computeStatistics` gives; `processingHistory` loads the attempts while the tab is shown.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { apiRequest } from '../bridge/api';
import { systemClock } from '../core/clock';
import { platformWords } from '../platform/words';
import { downloadFile } from '../ui/download';
import { languageLabel, modelName, textModelName } from '../ui/labels';
import { ModalDialog } from '../ui/ModalDialog';
import { dismissPopover } from '../ui/popover';
import { Segmented } from '../ui/Settings';
import type { ModelRef } from './attempts';
import { computeStatistics, type Statistics } from './compute';
import {
  TABLE_PAGE_SIZE,
  TYPING_WPM_KEY,
  barLabelled,
  cellStrength,
  changeLine,
  formatDuration,
  formatSpan,
  jobSelection,
  jobTime,
  jobsOfRecording,
  latestSuccessfulJob,
  pageCount,
  periodText,
  readTypingWpm,
  recordingStatus,
  recordingWords,
  tablePage,
  type Period,
  type Saved,
  type StatRecording,
  type TablePage,
} from './figures';
import { SLOW_MS, trackShare } from './models';
import { ProcessingHistory, type ProcessingState } from './processing-history';
import './statistics.css';

export interface StatisticsScreenProps {
  recordings: readonly StatRecording[];
  saved: Saved;
  loading: boolean;
  period: Period;
  onPeriod(period: Period): void;
  onOpenSession(id: string): void;
  onOpenSettings(section: string): void;
  onOpenHistory(filter: string): void;
}

const PERIODS = [
  { id: '7', label: '7 days' },
  { id: '30', label: '30 days' },
  { id: 'all', label: 'All history' },
] as const;

const plural = (n: number, one: string, many: string) => `${n.toLocaleString()} ${n === 1 ? one : many}`;
const weekdayShort = (d: Date) => d.toLocaleDateString(undefined, { weekday: 'short' });
const dayLong = (d: Date) => d.toLocaleDateString(undefined, { weekday: 'short', day: 'numeric', month: 'short' });
const monthDay = (d: Date) => d.toLocaleDateString(undefined, { month: 'short', day: 'numeric' });
const dateTime = (d: Date) => d.toLocaleString(undefined, { month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' });
const readableModel = (m: ModelRef | null) => (m === null ? 'No text model' : textModelName(m.model));
const speechName = (m: { provider: string; model: string } | null) => (m === null ? '—' : m.provider === 'local' ? modelName(m.model) : m.model);

function readStoredWpm(): number {
  try {
    return readTypingWpm(window.localStorage.getItem(TYPING_WPM_KEY));
  } catch {
    return readTypingWpm(null);
  }
}

function useProcessing(jobIds: readonly string[]): [ProcessingState, ProcessingHistory] {
  const history = useMemo(() => new ProcessingHistory(systemClock), []);
  useEffect(() => () => history.dispose(), [history]);
  useEffect(() => history.setJobs(jobIds), [history, jobIds]);
  const state = useSyncExternalStore(
    (l) => history.subscribe(l),
    () => history.get(),
  );
  return [state, history];
}

export function StatisticsScreen(props: StatisticsScreenProps) {
  const [wpm, setWpm] = useState(readStoredWpm);
  const [now] = useState(() => new Date());
  const [attemptsKey, setAttemptsKey] = useState<readonly string[]>([]);
  const [processing, history] = useProcessing(attemptsKey);
  const stats = useMemo(
    () => computeStatistics({ recordings: props.recordings, saved: props.saved, attempts: processing.attempts, period: props.period, typingWpm: wpm, now }),
    [props.recordings, props.saved, processing.attempts, props.period, wpm, now],
  );
  const idsText = stats.jobIds.join('\n');
  useEffect(() => setAttemptsKey(idsText === '' ? [] : idsText.split('\n')), [idsText]);
  const [page, setPage] = useState<TablePage>({ period: props.period, page: 0 });
  const shown = tablePage(page, props.period, stats.list.length);
  const [timing, setTiming] = useState<string | null>(null);
  const all = props.recordings.length;

  return (
    <div className="stats">
      <header className="stats-head">
        <div>
          <h1>Statistics</h1>
          <p>
            {periodText(props.period)} · from {plural(stats.list.length, 'dictation', 'dictations')} kept {platformWords.onThisMachine}
          </p>
        </div>
        <Segmented label="Time period" options={PERIODS} value={props.period} onChange={(id) => props.onPeriod(id as Period)} />
        <ExportStageTimings />
      </header>
      {props.loading ? (
        <p role="status">Loading saved history…</p>
      ) : stats.list.length === 0 ? (
        <div className="stats-notice" role="note">
          {all > 0 ? (
            <>
              <h2>No dictations in this period</h2>
              <p>Choose a longer period to see your saved activity.</p>
            </>
          ) : (
            <>
              <h2>Your first dictation starts the picture</h2>
              <p>Ziduvid on Home, then come back to see your words, your pace and your models.</p>
            </>
          )}
        </div>
      ) : null}
      <Tiles stats={stats} period={props.period} wpm={wpm} onWpm={setWpm} />
      <div className="stats-grid">
        <WordsPerDay stats={stats} period={props.period} />
        <Languages stats={stats} />
        <Card title="Streak">
          <p className="stats-figure">{plural(stats.streaks.current, 'day', 'days')} in a row</p>
          <p>Your longest run in loaded history is {plural(stats.streaks.longest, 'day', 'days')}</p>
        </Card>
        <HourGrid stats={stats} period={props.period} />
        <Highlights stats={stats} />
      </div>
      <Transcription stats={stats} onOpenHistory={props.onOpenHistory} />
      <SuperPolishing stats={stats} processing={processing} reload={() => history.reload()} onOpenSettings={props.onOpenSettings} />
      <details className="stats-all">
        <summary>All measurements · sessions, tokens and daily model use</summary>
        <SuperFactsBlock stats={stats} />
        <DictationTable stats={stats} saved={props.saved} page={shown.page} setPage={(p) => setPage({ period: props.period, page: p })} open={setTiming} />
      </details>
      <p className="stats-note">
        Based on loaded, retained history. Deleted dictations are not included. The period filters by recording date; its retries and edits are included with
        that dictation.
      </p>
      {timing !== null ? (
        <TimingDialog
          recording={props.recordings.find((r) => r.id === timing)!}
          saved={props.saved}
          processing={processing}
          onClose={() => setTiming(null)}
          onOpen={() => {
            setTiming(null);
            props.onOpenSession(timing);
          }}
        />
      ) : null}
    </div>
  );
}

function Card({ title, sub, children }: { title: string; sub?: string; children: ReactNode }) {
  return (
    <section className="stats-card" aria-label={title}>
      <h2>{title}</h2>
      {sub !== undefined ? <p className="stats-sub">{sub}</p> : null}
      {children}
    </section>
  );
}

function Sparkline({ points }: { points: { x: number; y: number }[] | null }) {
  if (points === null) return null;
  const line = points.map((p) => `${p.x},${p.y}`).join(' ');
  const last = points[points.length - 1]!;
  return (
    <svg className="stats-spark" width="96" height="32" viewBox="0 0 96 32" aria-hidden="true">
      <defs>
        <linearGradient id="stats-spark-fill" x1="0" x2="0" y1="0" y2="1">
          <stop offset="0" stopColor="var(--accent)" stopOpacity="0.28" />
          <stop offset="1" stopColor="var(--accent)" stopOpacity="0" />
        </linearGradient>
      </defs>
      <polygon points={`0,32 ${line} 96,32`} fill="url(#stats-spark-fill)" />
      <polyline points={line} fill="none" stroke="var(--accent)" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" />
      <circle cx={last.x} cy={last.y} r="3" fill="var(--accent)" />
    </svg>
  );
}

function Tiles({ stats, period, wpm, onWpm }: { stats: Statistics; period: Period; wpm: number; onWpm(n: number): void }) {
  const t = stats.totals;
  return (
    <div className="stats-tiles">
      <div className="stats-tile stats-tile-large" role="group" aria-label="Words dictated">
        <h2>Words dictated</h2>
        <p className="stats-figure">{t.words.toLocaleString()}</p>
        <p>{changeLine(stats.changes.words, period, 'Counted once per dictation')}</p>
        <Sparkline points={stats.sparkWords} />
      </div>
      <div className="stats-tile" role="group" aria-label="Time dictating">
        <h2>Time dictating</h2>
        <p className="stats-figure">{formatSpan(t.durationMs)}</p>
        <p>{changeLine(stats.changes.duration, period, 'All saved recordings')}</p>
        <Sparkline points={stats.sparkDuration} />
      </div>
      <div className="stats-tile" role="group" aria-label="Speaking pace">
        <h2>Speaking pace</h2>
        <p className="stats-figure">
          {t.wordsPerMinute === null ? '—' : t.wordsPerMinute.toLocaleString()} <span>wpm</span>
        </p>
        <p>{changeLine(stats.changes.pace, period, 'Including pauses')}</p>
      </div>
      <div className="stats-tile" role="group" aria-label="Time saved">
        <h2>Time saved</h2>
        <p className="stats-figure">≈ {formatSpan(stats.savedMs)}</p>
        <TypingSpeed wpm={wpm} onWpm={onWpm} />
      </div>
    </div>
  );
}

function TypingSpeed({ wpm, onWpm }: { wpm: number; onWpm(n: number): void }) {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLButtonElement>(null);
  const popover = useRef<HTMLDivElement>(null);
  const close = useMemo(() => () => setOpen(false), []);
  dismissPopover(open, popover, anchor, close);
  useLayoutEffect(() => {
    if (open) popover.current?.querySelector('input')?.focus();
  }, [open]);
  return (
    <div className="stats-typing">
      <button ref={anchor} type="button" aria-expanded={open} onClick={() => setOpen(!open)}>
        Estimate vs typing at {wpm} wpm
      </button>
      {open ? (
        <div ref={popover} className="stats-popover" role="dialog" aria-label="Typing speed">
          <label>
            How fast you type
            <input
              type="number"
              min={10}
              max={200}
              step={5}
              defaultValue={wpm}
              onChange={(e) => {
                const n = Number(e.currentTarget.value);
                if (e.currentTarget.value.trim() === '' || !Number.isFinite(n) || n < 10 || n > 200) return;
                onWpm(n);
                try {
                  window.localStorage.setItem(TYPING_WPM_KEY, String(n));
                } catch {
                  // The figure still changes for this visit.
                }
              }}
            />
          </label>
          <p>Most people type 35–45 words a minute. Time saved is the typing time for your words, minus the time you spent speaking them.</p>
        </div>
      ) : null}
    </div>
  );
}

function WordsPerDay({ stats, period }: { stats: Statistics; period: Period }) {
  const days = stats.days;
  const total = days.reduce((s, d) => s + d.words, 0);
  const [tip, setTip] = useState<number | null>(null);
  const text = period === '7' ? 'The last 7 days' : 'The last 30 days';
  return (
    <Card title="Words per day" sub={`${text} · original transcripts · local dates`}>
      <div className="stats-bars" role="img" aria-label={`Words per day. ${total.toLocaleString()} words over ${days.length} days.`}>
        <div className="stats-axis" aria-hidden="true">
          <span>{stats.top.toLocaleString()}</span>
          <span>{(stats.top / 2).toLocaleString()}</span>
          <span>0</span>
        </div>
        {days.map((d, i) => {
          const label = `${dayLong(d.date)}: ${d.words.toLocaleString()} words in ${plural(d.dictations, 'dictation', 'dictations')}`;
          return (
            <div
              key={d.date.getTime()}
              className="stats-bar"
              tabIndex={0}
              aria-label={label}
              onMouseEnter={() => setTip(i)}
              onMouseLeave={() => setTip(null)}
              onFocus={() => setTip(i)}
              onBlur={() => setTip(null)}
            >
              <span className="stats-bar-fill" style={{ height: `${(d.words / stats.top) * 100}%` }} />
              {barLabelled(i, days.length) ? (
                <span className="stats-bar-label" aria-hidden="true">
                  {days.length <= 7 ? `${weekdayShort(d.date)}${i === days.length - 1 ? ' · today' : ''}` : d.date.getDate()}
                </span>
              ) : null}
              {tip === i ? (
                <span role="tooltip" className="stats-tooltip">
                  {`${d.words.toLocaleString()} words · ${dayLong(d.date)} · ${plural(d.dictations, 'dictation', 'dictations')}`}
                </span>
              ) : null}
            </div>
          );
        })}
      </div>
      <details>
        <summary>Daily totals</summary>
        <ul>
          {days.map((d) => (
            <li key={d.date.getTime()}>
              {monthDay(d.date)}: {d.words.toLocaleString()} words · {d.dictations.toLocaleString()} dictations
            </li>
          ))}
        </ul>
      </details>
    </Card>
  );
}

function Languages({ stats }: { stats: Statistics }) {
  const legend = stats.languages.map((l) => `${languageLabel(l.language)} ${l.share}%`);
  return (
    <Card title="Languages" sub="Share of words this period">
      {stats.languages.length === 0 ? (
        <p>Languages appear after your first transcript.</p>
      ) : (
        <>
          <div className="stats-share" role="img" aria-label={legend.join(', ') || 'No words yet'}>
            {stats.languages.map((l, i) => (
              <span key={l.language} style={{ width: `${l.share}%`, background: `var(--series-${Math.min(i, 2) + 1})` }} />
            ))}
          </div>
          <ul className="stats-legend">
            {stats.languages.map((l, i) => (
              <li key={l.language}>
                <span className="stats-swatch" style={{ background: `var(--series-${Math.min(i, 2) + 1})` }} />
                <bdi>{languageLabel(l.language)}</bdi> {l.share}%
              </li>
            ))}
          </ul>
        </>
      )}
    </Card>
  );
}

function HourGrid({ stats, period }: { stats: Statistics; period: Period }) {
  const { cells, busiest } = stats.grid;
  // 1 January 2024 was a Monday.
  const names = Array.from({ length: 7 }, (_, i) => weekdayShort(new Date(2024, 0, 1 + i)));
  const label =
    busiest === null
      ? 'No words yet in this period.'
      : `Words by weekday and hour. The busiest hour is ${names[busiest.weekday]} ${busiest.hour}:00 with ${busiest.words.toLocaleString()} words.`;
  return (
    <Card title="When you dictate" sub={`Words by hour of day · ${periodText(period).toLowerCase()}`}>
      <div className="stats-hours" role="img" aria-label={label}>
        {cells.map((row, w) => (
          <div key={w} className="stats-hours-row">
            <span className="stats-hours-name">{names[w]}</span>
            {row.map((words, h) => (
              <span
                key={h}
                className="stats-hours-cell"
                title={words > 0 ? `${names[w]} ${h}:00 · ${words.toLocaleString()} words` : undefined}
                style={
                  words > 0 ? { background: `color-mix(in srgb, var(--accent) ${cellStrength(words, busiest?.words ?? 0)}%, var(--hover, transparent))` } : undefined
                }
              />
            ))}
          </div>
        ))}
        <div className="stats-hours-axis" aria-hidden="true">
          <span>0:00</span>
          <span>6:00</span>
          <span>12:00</span>
          <span>18:00</span>
        </div>
      </div>
    </Card>
  );
}

function Highlights({ stats }: { stats: Statistics }) {
  const { busiestDay, longest } = stats.highlights;
  const lines: string[] = [];
  if (busiestDay !== null) {
    const day = busiestDay.date.toLocaleDateString(undefined, { weekday: 'long', day: 'numeric', month: 'short' });
    lines.push(`${day} was your busiest day — ${busiestDay.words.toLocaleString()} words in ${plural(busiestDay.dictations, 'dictation', 'dictations')}.`);
  }
  if (longest !== null) {
    const when = longest.createdAt.toLocaleString(undefined, { weekday: 'long', hour: '2-digit', minute: '2-digit' });
    lines.push(`Your longest dictation was ${formatDuration(longest.duration)} (${when}).`);
  }
  if (stats.polished !== null) lines.push(`${stats.polished}% of transcribed dictations were polished by Super.`);
  return (
    <Card title="Highlights" sub="Facts from your history, nothing estimated">
      {busiestDay === null && longest === null ? <p>Highlights appear once there is something to tell.</p> : lines.map((l) => <p key={l}>{l}</p>)}
    </Card>
  );
}

function Transcription({ stats, onOpenHistory }: { stats: Statistics; onOpenHistory(filter: string): void }) {
  const r = stats.reliability;
  const done = r.succeeded + r.failed;
  return (
    <section className="stats-section" aria-label="Transcription">
      <h2>Transcription</h2>
      <div className="stats-grid">
        <Card title="Reliability" sub="Finished transcription jobs, retries included">
          <p className="stats-figure">{r.rate === null ? '—' : `${r.rate}%`}</p>
          <div className="stats-share" role="img" aria-label={`${r.succeeded} succeeded, ${r.failed} failed`}>
            {done > 0 ? (
              <>
                <span style={{ width: `${(r.succeeded / done) * 100}%`, background: 'var(--series-1)' }} />
                <span style={{ width: `${(r.failed / done) * 100}%`, background: 'var(--danger, var(--series-2))' }} />
              </>
            ) : null}
          </div>
          <ul className="stats-legend">
            <li>Succeeded {r.succeeded}</li>
            <li>Failed — audio kept {r.failed}</li>
            {r.inProgress > 0 ? <li>In progress {r.inProgress}</li> : null}
            <li>
              Transcribed dictations {r.transcribed} / {r.recordings}
            </li>
          </ul>
          {r.failed > 0 ? (
            <button type="button" className="stats-link" onClick={() => onOpenHistory('attention')}>
              Open failed dictations
            </button>
          ) : null}
        </Card>
        <Card title="Speech models" sub="From saved recording to text, queueing included · median and 90% within">
          {stats.speech.length === 0 ? (
            <p>Models appear after your first transcription attempt.</p>
          ) : (
            <table>
              <thead>
                <tr>
                  <th>Model</th>
                  <th>Where</th>
                  <th>Jobs</th>
                  <th>Median</th>
                  <th>90% within</th>
                  <th>Succeeded</th>
                </tr>
              </thead>
              <tbody>
                {stats.speech.map((g) => (
                  <tr key={g.key}>
                    <td>{speechName(g.selection)}</td>
                    <td>{g.selection === null ? '—' : g.selection.provider === 'local' ? platformWords.onThisMachine : g.selection.provider}</td>
                    <td>{g.jobs}</td>
                    <td>{formatDuration(g.median)}</td>
                    <td>{formatDuration(g.p90)}</td>
                    <td>{g.rate === null ? '—' : `${g.rate}%`}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
          <p className="stats-note">
            Job time runs from submission to completion, including queueing. Jobs with optional cleanup are left out because they keep no separate transcription
            time. This is not stop-to-paste time.
          </p>
        </Card>
      </div>
    </section>
  );
}

function SuperPolishing({
  stats,
  processing,
  reload,
  onOpenSettings,
}: {
  stats: Statistics;
  processing: ProcessingState;
  reload(): void;
  onOpenSettings(section: string): void;
}) {
  const times = stats.groups.reduce((s, g) => s + g.times.length, 0);
  return (
    <section className="stats-section" aria-label="Super polishing">
      <h2>Super polishing</h2>
      <div className="stats-grid">
        <Card title="Text models" sub="Polishing time per model · the dot is the median, the bar reaches 90% of edits · the dashed line is 2.5 s">
          {stats.jobIds.length > 0 ? (
            // Only offered when the period has jobs whose attempts can be read again.
            <button type="button" onClick={reload} disabled={processing.loading}>
              Refresh processing statistics
            </button>
          ) : null}
          {processing.loading ? <p role="status">Loading processing measurements…</p> : null}
          {processing.failed.size > 0 ? (
            <p role="alert">
              Processing history unavailable for {processing.failed.size} jobs. Totals below are partial.{' '}
              <button type="button" className="stats-link" onClick={reload}>
                Retry
              </button>
            </p>
          ) : null}
          {stats.groups.length === 0 && !processing.loading ? <p>Text models appear after your first Super edit in this period.</p> : null}
          <ul className="stats-models">
            {stats.groups.map((g) => (
              <li key={g.key}>
                <strong>{readableModel(g.model)}</strong>
                <span>
                  {g.model !== null ? `${g.model.provider === 'local' ? 'On this computer' : g.model.provider} · ` : ''}
                  {g.succeeded} successful / {plural(g.calls, 'edit', 'edits')}
                  {g.succeeded + g.failed > 0 ? ` · ${g.rate}% succeeded` : ''}
                </span>
                <svg className="stats-track" viewBox="0 0 100 10" preserveAspectRatio="none" aria-hidden="true">
                  <line x1={trackShare(SLOW_MS, stats.scale) * 100} x2={trackShare(SLOW_MS, stats.scale) * 100} y1="0" y2="10" strokeDasharray="2 2" stroke="currentColor" />
                  {g.median !== null && g.p90 !== null ? (
                    <>
                      <rect
                        x={trackShare(g.median, stats.scale) * 100}
                        width={Math.max(0, (trackShare(g.p90, stats.scale) - trackShare(g.median, stats.scale)) * 100)}
                        y="3"
                        height="4"
                        fill={`var(--series-${g.series})`}
                      />
                      <circle cx={trackShare(g.median, stats.scale) * 100} cy="5" r="3" fill={`var(--series-${g.series})`} />
                    </>
                  ) : null}
                </svg>
                <span>
                  Typical {formatDuration(g.median)} · 90% within {formatDuration(g.p90)}
                </span>
                {g.hosts.length > 0 ? <span>{g.hosts.map((h) => `${h.name}: ${formatDuration(h.median)} over ${h.edits}`).join(' · ')}</span> : null}
              </li>
            ))}
          </ul>
          <p className="stats-note">
            Times cover {times} successful model requests; edits that reused an early draft are left out. Primary and fallback calls count under the model that
            actually ran. Using the original is not counted as successful polishing.
          </p>
        </Card>
        <Card title="Suggestions" sub="Only from your own measurements">
          {stats.suggestions.length === 0 ? (
            <p>Nothing to change: no model is slow or failing often enough to suggest anything.</p>
          ) : (
            stats.suggestions.map((s) => <p key={s.text}>{s.text}</p>)
          )}
          <button type="button" className="stats-link" onClick={() => onOpenSettings('modes')}>
            Open Modes
          </button>
          <p className="stats-note">Polishing time never includes transcription time; early drafts reused while you spoke are not counted.</p>
        </Card>
      </div>
    </section>
  );
}

function SuperFactsBlock({ stats }: { stats: Statistics }) {
  const f = stats.superFacts;
  const dash = (n: number | null) => (n === null ? '—' : n.toLocaleString());
  const total = stats.columns.reduce((s, c) => s + c.total, 0);
  const name = (key: string) => readableModel(stats.groups.find((g) => g.key === key)?.model ?? null);
  return (
    <>
      <h3>Super mode</h3>
      <dl className="stats-facts">
        <dt>Successful edits</dt>
        <dd>{f.successfulEdits}</dd>
        <dt>Original used</dt>
        <dd>{f.originalUsed}</dd>
        <dt>Failed / in progress</dt>
        <dd>
          {f.failed} / {f.pending}
        </dd>
        <dt>Early drafts reused</dt>
        <dd>{f.editsWithDiagnostics > 0 ? `${f.reused} / ${f.editsWithDiagnostics}` : '—'}</dd>
        <dt>Input / output tokens</dt>
        <dd>
          {dash(f.inputTokens)} / {dash(f.outputTokens)}
        </dd>
      </dl>
      <p className="stats-note">
        Token counts cover {f.editsWithUsage} successful edits with reported usage. Missing measurements are left out, never counted as zero.
      </p>
      {f.originalDelivered !== null ? (
        <p>
          Original delivered: {f.originalDelivered.pasted} inserted · {f.originalDelivered.copied} copied. Typical stop to delivery:{' '}
          {formatDuration(f.originalDelivered.typicalMs)}.
        </p>
      ) : null}
      {stats.groups.length > 0 ? (
        <>
          <h3>Text model use per day</h3>
          <div
            className="stats-columns"
            role="img"
            aria-label={`Polishing attempts per day by text model. ${total} attempts over ${stats.columns.length} days. Exact values in Daily model use below.`}
          >
            {stats.columns.map((c) => (
              <div
                key={c.date.getTime()}
                className="stats-column"
                title={c.total === 0 ? `${monthDay(c.date)}: no edits` : `${monthDay(c.date)}: ${c.counts.map((k) => `${name(k.key)} ${k.count}`).join(', ')}`}
              >
                {c.counts.map((k) => (
                  <span key={k.key} style={{ height: `${(k.count / Math.max(1, c.total)) * c.height * 100}%`, background: `var(--series-${k.series})` }} />
                ))}
              </div>
            ))}
          </div>
          <p className="stats-dates">
            <span>{stats.columns.length > 0 ? monthDay(stats.columns[0]!.date) : ''}</span>
            <span>{stats.columns.length > 0 ? monthDay(stats.columns[stats.columns.length - 1]!.date) : ''}</span>
          </p>
          <details>
            <summary>Daily model use</summary>
            {total === 0 ? (
              <p>No polishing attempts in the chart’s days.</p>
            ) : (
              <ul>
                {stats.columns
                  .filter((c) => c.total > 0)
                  .map((c) => (
                    <li key={c.date.getTime()}>
                      {monthDay(c.date)}: {c.counts.map((k) => `${name(k.key)} ${k.count}`).join(' · ')}
                    </li>
                  ))}
              </ul>
            )}
          </details>
        </>
      ) : null}
    </>
  );
}

function DictationTable({
  stats,
  saved,
  page,
  setPage,
  open,
}: {
  stats: Statistics;
  saved: Saved;
  page: number;
  setPage(page: number): void;
  open(id: string): void;
}) {
  const pages = pageCount(stats.list.length);
  const rows = stats.list.slice(page * TABLE_PAGE_SIZE, (page + 1) * TABLE_PAGE_SIZE);
  // The button pressed to reach the first or last page turns disabled and would drop the focus;
  // it moves to the other one instead.
  const previous = useRef<HTMLButtonElement>(null);
  const next = useRef<HTMLButtonElement>(null);
  const refocus = useRef<HTMLButtonElement | null>(null);
  useEffect(() => {
    refocus.current?.focus();
    refocus.current = null;
  }, [page]);
  return (
    <>
      <h3>Dictation by dictation</h3>
      <p>{plural(stats.list.length, 'dictation', 'dictations')}</p>
      {rows.length === 0 ? (
        <p>No dictations to show.</p>
      ) : (
        <table className="stats-table">
          <thead>
            <tr>
              <th>Recorded</th>
              <th>Words</th>
              <th>Audio</th>
              <th>Latest successful job</th>
              <th>Status</th>
              <th>
                <span className="visually-hidden">Details</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {rows.map((r) => {
              const entry = saved.get(r.id);
              const latest = latestSuccessfulJob(entry);
              return (
                <tr key={r.id}>
                  <td>{dateTime(r.createdAt)}</td>
                  <td>{latest === null ? '—' : recordingWords(entry).toLocaleString()}</td>
                  <td>{formatDuration(r.duration)}</td>
                  <td>{latest === null ? '—' : formatDuration(jobTime(latest))}</td>
                  <td>{recordingStatus(entry)}</td>
                  <td>
                    <button type="button" onClick={() => open(r.id)} aria-label={`Details ${dateTime(r.createdAt)}`}>
                      Details
                    </button>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
      {stats.list.length > TABLE_PAGE_SIZE ? (
        <nav className="stats-pages" aria-label="Table pages">
          <button
            ref={previous}
            type="button"
            disabled={page === 0}
            onClick={() => {
              if (page - 1 === 0) refocus.current = next.current;
              setPage(page - 1);
            }}
          >
            Previous
          </button>
          <span>
            Page {page + 1} of {pages}
          </span>
          <button
            ref={next}
            type="button"
            disabled={page >= pages - 1}
            onClick={() => {
              if (page + 1 === pages - 1) refocus.current = previous.current;
              setPage(page + 1);
            }}
          >
            Next
          </button>
        </nav>
      ) : null}
    </>
  );
}

function TimingDialog({
  recording,
  saved,
  processing,
  onClose,
  onOpen,
}: {
  recording: StatRecording;
  saved: Saved;
  processing: ProcessingState;
  onClose(): void;
  onOpen(): void;
}) {
  const jobs = jobsOfRecording(saved.get(recording.id));
  const mb = (n: unknown) => (typeof n === 'number' ? (n / 1_000_000).toFixed(2) : '—');
  return (
    <ModalDialog title="Session timings" onClose={onClose}>
      <p>
        {dateTime(recording.createdAt)} · {formatDuration(recording.duration)} of audio
      </p>
      {jobs.length === 0 ? <p>This recording has no saved transcription attempts.</p> : null}
      {jobs.map((job) => {
        const prep = job.audio_preparation as Record<string, unknown> | undefined | null;
        const attempts = processing.attempts.get(job.id) ?? [];
        return (
          <section key={job.id} className="stats-timing">
            <h3>{speechName(jobSelection(job))}</h3>
            <p>
              {job.status.state} · {dateTime(new Date(job.created_at_ms))}
            </p>
            <dl className="stats-facts">
              <dt>Transcription job</dt>
              <dd>{formatDuration(jobTime(job))}</dd>
              {prep ? (
                <>
                  <dt>Audio sent to the model</dt>
                  <dd>
                    {formatDuration(prep.input_ms)} → {formatDuration(prep.output_ms)}
                  </dd>
                  <dt>Silence shortened</dt>
                  <dd>{formatDuration(prep.removed_ms)}</dd>
                  <dt>Audio size</dt>
                  <dd>
                    {mb(prep.input_bytes)} → {mb(prep.output_bytes)} MB
                  </dd>
                  <dt>Audio preparation</dt>
                  <dd>{formatDuration(prep.preparation_ms)}</dd>
                </>
              ) : null}
            </dl>
            {processing.failed.has(job.id) ? <p>Processing measurements unavailable. Close and retry loading them.</p> : null}
            {attempts.map((a) => {
              const d = a.diagnostics;
              return (
                <div key={a.id}>
                  <h4>
                    {a.profile.name} · {a.state}
                    {a.profile.text_model !== null ? ` · ${readableModel(a.profile.text_model)}` : ''}
                  </h4>
                  <dl className="stats-facts">
                    <dt>Processing</dt>
                    <dd>{d?.processing_ms === undefined ? 'Not recorded' : formatDuration(d.processing_ms)}</dd>
                    <dt>First response / complete response</dt>
                    <dd>
                      {formatDuration(d?.first_response_ms)} / {formatDuration(d?.response_complete_ms)}
                    </dd>
                    <dt>Early draft reused</dt>
                    <dd>{d === null || d.reused_draft === undefined ? 'Not recorded' : d.reused_draft ? 'Yes' : 'No'}</dd>
                    <dt>Input / output tokens</dt>
                    <dd>
                      {d?.input_tokens ?? '—'} / {d?.output_tokens ?? '—'}
                    </dd>
                  </dl>
                </div>
              );
            })}
          </section>
        );
      })}
      <p className="stats-note">Processing stages may overlap. A dash means no completed measurement was recorded.</p>
      <button type="button" onClick={onOpen}>
        Open in history
      </button>
    </ModalDialog>
  );
}

export const STAGE_TIMINGS_FILE = 'dictation-stage-timings.json';

function ExportStageTimings() {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  return (
    <div className="stats-export">
      <button
        type="button"
        disabled={busy}
        onClick={() => {
          setBusy(true);
          setError(null);
          apiRequest('/api/v1/statistics/latency').then(
            (data) => {
              downloadFile(JSON.stringify(data, null, 2), STAGE_TIMINGS_FILE, 'application/json');
              setBusy(false);
            },
            (e: unknown) => {
              setError(e instanceof Error && e.message !== '' ? e.message : 'Timing export unavailable.');
              setBusy(false);
            },
          );
        }}
      >
        {busy ? 'Exporting…' : 'Export stage timings'}
      </button>
      {error !== null ? <p role="alert">{error}</p> : null}
      <p className="stats-note">
        Latest 256 measured attempts, with missing stages kept empty. Includes timing and model identifiers; no audio, transcript or application context.
      </p>
    </div>
  );
}
