// The floating panel page (classic script, no framework): it draws what the panel model decides
// (web/src/panel/model.ts) and sends the user's actions through overlay_action. Listeners for every
// event are registered first, then "ready" asks the native side to replay what the page missed.
// Loaded with `?preview` inside the settings, it takes its events from the parent page's window
// messages instead, and its controls and answers go nowhere.
import './overlay.css';
import { isDesktop } from '../../bridge/host';
import { desktopLink, typedLink } from '../../bridge/ipc';
import { systemClock } from '../../core/clock';
import {
  BAR_COUNT,
  PanelPage,
  controls,
  dotFills,
  elapsedText,
  isRecord,
  panelColours,
  texts,
  waitingCount,
  waitingLabel,
  COLOUR_KEYS,
} from '../../panel/model';
import { isPreview, PreviewShell } from '../../panel/preview';

const PROPERTY: Record<(typeof COLOUR_KEYS)[number], string> = {
  bg: '--bg',
  border: '--border',
  text: '--text',
  text_muted: '--text-muted',
  accent: '--accent',
  accent_text: '--accent-text',
  surface: '--surface',
  danger: '--danger',
};

const root = document.documentElement;
const pill = document.querySelector<HTMLElement>('.pill');
const title = document.querySelector<HTMLElement>('.status-title');
const detail = document.querySelector<HTMLElement>('.detail');
const bars = document.querySelector<HTMLElement>('.bars');
const dots = document.querySelector<HTMLElement>('.dots');
const word = document.querySelector<HTMLElement>('.word');
const wordText = document.querySelector<HTMLElement>('.word-text');
const activity = document.querySelector<HTMLElement>('.activity');
const waiting = document.querySelector<HTMLElement>('.waiting');
const elapsed = document.querySelector<HTMLElement>('.elapsed');
const ring = document.querySelector<HTMLElement>('.ring');
const dashed = document.querySelector<HTMLElement>('.dashed');

const preview = isPreview(location.search);
const previewShell = new PreviewShell();
const link = preview ? typedLink(previewShell) : desktopLink;

const frames = (run: () => void) => {
  requestAnimationFrame(() => run());
};
const send = (action: string, extra: Record<string, unknown> = {}) =>
  link.invoke('overlay_action', { action, ...extra } as never);
const page = new PanelPage(systemClock, frames, { send, changed: () => render() }, preview);

let theme: unknown = null;
let themeText = 'null';
let preferencesText = '';
let dotsStart = 0;
let dotsTimer: ReturnType<typeof setInterval> | undefined;
let meterTimer: ReturnType<typeof setInterval> | undefined;
let drawnState = 'idle';

for (let i = 0; i < BAR_COUNT; i++) bars?.appendChild(document.createElement('i'));
document.addEventListener('contextmenu', (e) => e.preventDefault());

function paintColours(): void {
  const colours = panelColours(theme, page.preferences);
  for (const key of COLOUR_KEYS) {
    const value = colours[key];
    if (typeof value === 'string') root.style.setProperty(PROPERTY[key], value);
    else root.style.removeProperty(PROPERTY[key]);
  }
  // The bars, dots and ring follow the text colour once a theme gives one.
  if (typeof colours.text === 'string') root.style.setProperty('--ink', colours.text);
  else root.style.removeProperty('--ink');
  // The preview keeps the scheme of the frame that holds it: a differing one would make the
  // browser paint an opaque square behind the frame.
  if (preview) root.style.colorScheme = 'normal';
  else if (colours.kind === 'light' || colours.kind === 'dark') root.style.colorScheme = colours.kind;
}

function paintBars(): void {
  const heights = page.bars();
  bars?.querySelectorAll('i').forEach((bar, i) => {
    bar.style.height = `${heights[i]}px`;
  });
}

function paintDots(): void {
  const fills = dotFills(Date.now() - dotsStart, page.preferences.reduced_motion);
  dots?.querySelectorAll('i').forEach((dot, i) => {
    dot.style.setProperty('--fill', `${Math.round((fills[i] ?? 0) * 100)}%`);
  });
}

function render(): void {
  const s = page.snapshot;
  const state = s?.state ?? 'idle';
  root.dataset.state = state;
  if (s?.progress !== undefined) root.dataset.progress = s.progress;
  else delete root.dataset.progress;
  root.dataset.visibility = page.preferences.visibility;
  root.style.setProperty('--scale', String(page.preferences.scale));
  const t = texts(s);
  if (title) {
    title.textContent = t.title;
    title.hidden = false;
  }
  if (detail) {
    detail.textContent = page.detail();
    detail.hidden = detail.textContent === '';
  }
  const notice = page.notice;
  if (notice) root.dataset.notice = notice.timed ? 'timed' : 'hint';
  else delete root.dataset.notice;
  if (ring) ring.hidden = notice !== undefined || state !== 'requesting';
  if (bars) bars.hidden = notice !== undefined || state !== 'capturing' || page.meterIsOff;
  if (dashed) dashed.hidden = notice !== undefined || state !== 'capturing' || !page.meterIsOff;
  const processing = state === 'saving' || state === 'queued' || state === 'transcribing';
  if (dots) dots.hidden = notice !== undefined || !processing;
  if (word && wordText) {
    wordText.textContent = notice ? notice.text : state === 'error' ? 'Failed' : state === 'saved' ? 'Saved' : '';
    word.dataset.tone = notice ? (notice.done ? 'done' : 'hint') : state === 'error' ? 'failed' : 'saved';
    word.hidden = wordText.textContent === '';
  }
  if (elapsed) {
    elapsed.hidden = notice !== undefined || state !== 'capturing';
    if (!elapsed.hidden) elapsed.textContent = elapsedText(Date.now() - page.captureStart);
  }
  if (state !== drawnState) {
    drawnState = state;
    arrive();
  }
  const offered = new Set(controls(s, page.preferences.visibility));
  document.querySelectorAll<HTMLButtonElement>('[data-action]').forEach((button) => {
    button.hidden = !offered.has(button.dataset.action as never);
  });
  if (state === 'capturing' && meterTimer === undefined) {
    meterTimer = setInterval(watchMeter, 300);
  } else if (state !== 'capturing' && meterTimer !== undefined) {
    clearInterval(meterTimer);
    meterTimer = undefined;
  }
  if (processing && dotsTimer === undefined) {
    dotsStart = Date.now();
    dotsTimer = setInterval(paintDots, page.preferences.reduced_motion ? 500 : 60);
  } else if (!processing && dotsTimer !== undefined) {
    clearInterval(dotsTimer);
    dotsTimer = undefined;
  }
  paintBars();
}

// Replays the middle's arrival, unless the user turned animations off.
function arrive(): void {
  if (!activity || page.preferences.reduced_motion) return;
  activity.classList.remove('arrive');
  void activity.offsetWidth;
  activity.classList.add('arrive');
}

function takePreferences(value: unknown): void {
  const text = JSON.stringify(value);
  if (text === preferencesText) return;
  preferencesText = text;
  page.takePreferences(value);
  root.dataset.motion = page.preferences.reduced_motion ? 'reduced' : 'full';
  if (dotsTimer !== undefined) {
    clearInterval(dotsTimer);
    dotsTimer = setInterval(paintDots, page.preferences.reduced_motion ? 500 : 60);
  }
  paintColours();
  render();
}

function takeTheme(value: unknown): void {
  const text = JSON.stringify(value ?? {});
  if (text === themeText) return;
  themeText = text;
  theme = value ?? {};
  paintColours();
}

function takeWaiting(value: unknown): void {
  const count = waitingCount(isRecord(value) ? value.count : value);
  if (!pill) return;
  if (count === 0) delete pill.dataset.waiting;
  else pill.dataset.waiting = String(count);
  if (waiting) {
    waiting.textContent = count === 0 ? '' : String(count);
    waiting.hidden = count === 0;
  }
  pill.setAttribute('aria-description', count === 0 ? '' : waitingLabel(count));
}

function takeSession(message: unknown): void {
  if (isRecord(message) && message.kind === 'level') {
    if (page.takeLevel(message)) render();
    return;
  }
  if (page.takeSnapshot(message, 'event')) render();
}

function takeModel(value: unknown): void {
  if (page.snapshot?.state !== 'queued' || !isRecord(value) || !detail || !title) return;
  const weights = isRecord(value.weights) ? value.weights : {};
  const worker = isRecord(value.worker) ? value.worker : {};
  if (weights.state === 'downloading') {
    const mb = Math.floor((typeof weights.downloaded_bytes === 'number' ? weights.downloaded_bytes : 0) / 1_000_000);
    title.textContent = 'Preparing model';
    detail.textContent = `${mb} MB downloaded · audio saved`;
  } else if (weights.state === 'verifying' || worker.state === 'starting') {
    title.textContent = 'Preparing model';
    detail.textContent = 'Loading model · audio saved';
  } else {
    render();
  }
}

// The meter watch runs only while capturing: a hidden panel keeps no timer going.
function watchMeter(): void {
  if (page.snapshot?.state !== 'capturing') return;
  page.watchMeter();
  if (elapsed) elapsed.textContent = elapsedText(Date.now() - page.captureStart);
  render();
}

document.querySelectorAll<HTMLButtonElement>('[data-action]').forEach((button) => {
  // A demonstration is looked at, never operated: its controls stay out of the settings' tab order.
  if (preview) button.tabIndex = -1;
  button.addEventListener('click', () => {
    page.act(button.dataset.action ?? '');
    render();
  });
});
activity?.addEventListener('pointerdown', (e) => {
  if (e.button === 0) page.act('drag');
});

async function start(): Promise<void> {
  await Promise.all([
    link.listen('quillo-session', takeSession),
    link.listen('quillo-preferences', takePreferences),
    link.listen('quillo-theme', takeTheme),
    link.listen('quillo-model', takeModel),
    link.listen('quillo-notice', (notice) => {
      if (page.takeNotice(notice)) render();
    }),
    link.listen('quillo-waiting', takeWaiting),
    link.listen('quillo-panel-sync', (sync) => {
      page.takeSync(sync, { preferences: takePreferences, theme: takeTheme, waiting: takeWaiting });
      render();
    }),
  ]);
  const s = page.snapshot;
  await send('ready', { epoch: s?.epoch, revision: s?.revision });
}

if (preview) {
  paintColours();
  window.addEventListener('message', (e) => previewShell.deliver(e, window.parent, location.origin));
}
render();
if (preview || isDesktop()) void start().catch(() => {});
