// The tray menu page (classic script, no framework). It draws the rows the native side plans, as
// the menu model (./model.ts) decides: one level at a time in the same panel, measured at once after
// each drawing so the native side can size and place the still hidden window before showing it.
import './tray.css';
import { isDesktop } from '../../bridge/host';
import { desktopLink, typedLink, type IpcLink } from '../../bridge/ipc';
import { PRODUCT_NAME } from '../../bridge/product';
import { MARK_VIEWBOX, markBars } from '../../ui/product-mark';
import { ICONS } from './icons';
import {
  TrayMenu,
  counts,
  focusable,
  headingText,
  keyCaps,
  measurement,
  readPayload,
  statusTitle,
  themePaint,
  type Outcome,
  type Row,
} from './model';

// Outside the application the page still loads and draws; every call does nothing.
const link: IpcLink = isDesktop()
  ? desktopLink
  : typedLink({ invoke: () => Promise.resolve(undefined), listen: () => Promise.resolve(() => {}) });

const SVG = 'http://www.w3.org/2000/svg';
const root = document.documentElement;
const panel = document.querySelector<HTMLElement>('.menu-panel')!;
const backBar = document.querySelector<HTMLElement>('.menu-back')!;
const backButton = document.querySelector<HTMLButtonElement>('.menu-back-button')!;
const backTitle = document.querySelector<HTMLElement>('.menu-back-title')!;
const list = document.querySelector<HTMLElement>('.menu-rows')!;
const menu = new TrayMenu();

// The status cards whose titles count up, refreshed once a second while the level is shown.
let counting: [Row, HTMLElement][] = [];
let countTimer: ReturnType<typeof setInterval> | undefined;

function icon(name: string, size: number): SVGSVGElement | undefined {
  const shapes = ICONS.get(name);
  if (shapes === undefined) return undefined;
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('width', `${size}`);
  svg.setAttribute('height', `${size}`);
  svg.setAttribute('class', `icon icon-${name}`);
  svg.setAttribute('aria-hidden', 'true');
  for (const [tag, attributes] of shapes) {
    const shape = document.createElementNS(SVG, tag);
    for (const [key, value] of Object.entries(attributes)) shape.setAttribute(key, value);
    svg.appendChild(shape);
  }
  return svg;
}

function mark(width: number): SVGSVGElement {
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('viewBox', `0 0 ${MARK_VIEWBOX.width} ${MARK_VIEWBOX.height}`);
  svg.setAttribute('width', `${width}`);
  svg.setAttribute('height', `${Math.round((width * MARK_VIEWBOX.height) / MARK_VIEWBOX.width)}`);
  svg.setAttribute('class', 'mark');
  svg.setAttribute('aria-hidden', 'true');
  for (const bar of markBars) {
    const r = document.createElementNS(SVG, 'rect');
    for (const [key, value] of Object.entries({ x: bar.x, y: bar.y, width: bar.width, height: bar.height, rx: bar.radius })) {
      r.setAttribute(key, `${value}`);
    }
    svg.appendChild(r);
  }
  return svg;
}

function element<K extends keyof HTMLElementTagNameMap>(tag: K, className: string, content?: string): HTMLElementTagNameMap[K] {
  const e = document.createElement(tag);
  e.className = className;
  if (content !== undefined) e.textContent = content;
  return e;
}

const BADGES: Record<Row['tone'], string> = {
  recording: 'mic',
  working: 'loader',
  failed: 'alert',
  starting: 'hourglass',
  ready: '',
};

function statusCard(row: Row): HTMLElement {
  const card = element('button', `status tone-${row.tone}`);
  card.type = 'button';
  card.title = `Open ${PRODUCT_NAME}`;
  const badge = element('span', 'badge');
  badge.appendChild(row.tone === 'ready' ? mark(20) : icon(BADGES[row.tone], 18)!);
  const lines = element('span', 'status-lines');
  const title = element('span', 'status-title', statusTitle(row, Date.now()));
  lines.append(title, element('bdi', 'status-detail', row.detail));
  card.append(badge, lines);
  if (counts(row)) counting.push([row, title]);
  return card;
}

function trailing(row: Row): HTMLElement[] {
  const parts: HTMLElement[] = [];
  if (row.kind === 'switch') {
    const track = element('span', 'switch');
    track.appendChild(element('span', 'knob'));
    parts.push(track);
  } else if (row.keys && row.detail !== '') {
    const caps = element('span', 'keys');
    caps.setAttribute('role', 'img');
    const shown = keyCaps(row);
    caps.setAttribute('aria-label', shown.join('+'));
    for (const cap of shown) caps.appendChild(element('kbd', 'cap', cap));
    parts.push(caps);
  } else if (row.detail !== '') {
    parts.push(element('bdi', 'value', row.detail));
  }
  if (row.kind === 'submenu') {
    const chevron = element('span', 'chevron');
    chevron.appendChild(icon('chevron', 14)!);
    parts.push(chevron);
  }
  return parts;
}

function plainRow(row: Row): HTMLElement {
  const button = element('button', 'row');
  button.type = 'button';
  if (row.kind === 'check' || row.kind === 'switch') {
    button.setAttribute('role', 'menuitemcheckbox');
    button.setAttribute('aria-checked', String(row.checked));
  }
  if (row.kind === 'submenu') button.setAttribute('aria-haspopup', 'menu');
  if (row.id === 'dictate') button.classList.add('primary');
  if (row.id === 'quit' || row.id === 'cancel') button.classList.add('danger');
  const glyph = element('span', 'glyph');
  const drawn = row.kind === 'check' ? (row.checked ? icon('check', 16) : undefined) : icon(row.icon, 16);
  if (drawn !== undefined) glyph.appendChild(drawn);
  button.append(glyph, element('span', 'label', row.label), ...trailing(row));
  return button;
}

function rowElement(row: Row, index: number): HTMLElement {
  let e: HTMLElement;
  switch (row.kind) {
    case 'divider':
      e = element('div', 'divider');
      e.setAttribute('role', 'separator');
      break;
    case 'heading':
      e = element('div', 'heading', headingText(row, Date.now()));
      e.setAttribute('role', 'presentation');
      break;
    case 'note':
      e = element('p', 'note');
      e.setAttribute('role', 'presentation');
      e.appendChild(element('bdi', '', row.label));
      break;
    case 'status':
      e = statusCard(row);
      break;
    default:
      e = plainRow(row);
  }
  if (focusable(row) || e instanceof HTMLButtonElement) {
    if (!e.hasAttribute('role')) e.setAttribute('role', 'menuitem');
    e.tabIndex = -1;
    e.id = `row-${index}`;
    if (!row.enabled) e.setAttribute('aria-disabled', 'true');
  }
  e.dataset.index = String(index);
  return e;
}

function paintHighlight(scroll: boolean): void {
  const index = menu.highlight;
  list.querySelector('.highlighted')?.classList.remove('highlighted');
  const row = index === -1 ? null : list.querySelector<HTMLElement>(`[data-index="${index}"]`);
  if (row === null) {
    panel.removeAttribute('aria-activedescendant');
    return;
  }
  row.classList.add('highlighted');
  panel.setAttribute('aria-activedescendant', row.id);
  if (scroll) row.scrollIntoView({ block: 'nearest', inline: 'nearest' });
}

function stopCount(): void {
  if (countTimer !== undefined) clearInterval(countTimer);
  countTimer = undefined;
  counting = [];
}

function draw(): void {
  stopCount();
  const level = menu.level;
  const limits = menu.limits();
  panel.style.maxWidth = `${limits.maxWidth}px`;
  list.style.maxHeight = limits.maxListHeight === undefined ? '' : `${limits.maxListHeight}px`;
  backBar.hidden = menu.depth === 1;
  backTitle.textContent = level.title;
  list.replaceChildren(...level.rows.map(rowElement));
  menu.drawn();
  paintHighlight(false);
  panel.hidden = false;
  if (counting.length > 0) {
    countTimer = setInterval(() => {
      for (const [row, title] of counting) title.textContent = statusTitle(row, Date.now());
    }, 1000);
  }
  // Read now, not after a frame: the window is still hidden and may never deliver one.
  const box = panel.getBoundingClientRect();
  void link.invoke('tray_menu_measured', measurement(box.width, box.height)).catch(() => {});
}

function dismiss(): void {
  void link.invoke('tray_menu_dismiss').catch(() => {});
}

function apply(outcome: Outcome, scroll: boolean): void {
  switch (outcome.kind) {
    case 'highlight':
      paintHighlight(scroll);
      break;
    case 'draw':
      draw();
      break;
    case 'send':
      void link.invoke('tray_menu_command', { id: outcome.id }).catch(dismiss);
      break;
    case 'dismiss':
      dismiss();
      break;
    default:
      break;
  }
}

function take(value: unknown): boolean {
  const payload = readPayload(value);
  if (payload === undefined) return false;
  root.dir = payload.direction;
  const paint = themePaint(payload.theme);
  if (paint !== undefined) {
    for (const [property, colour] of paint.properties) root.style.setProperty(property, colour);
    root.dataset.themeKind = paint.scheme;
  }
  root.dataset.motion = payload.reducedMotion ? 'reduced' : 'full';
  menu.show(payload);
  draw();
  return true;
}

const rowIndex = (target: EventTarget | null): number => {
  const row = target instanceof Element ? target.closest<HTMLElement>('[data-index]') : null;
  return row === null ? -2 : Number(row.dataset.index);
};

list.addEventListener('mouseover', (e) => {
  const index = rowIndex(e.target);
  if (index >= 0) apply(menu.hover(index), false);
});
list.addEventListener('click', (e) => {
  const index = rowIndex(e.target);
  if (index >= 0) apply(menu.activate(index), false);
});
backBar.addEventListener('mouseover', () => apply(menu.hover(-1), false));
backButton.addEventListener('click', () => apply(menu.back(), false));
document.addEventListener('keydown', (e) => {
  const outcome = menu.key(e.key);
  if (outcome.kind === 'pass') return;
  e.preventDefault();
  apply(outcome, true);
});
document.addEventListener('mousedown', (e) => {
  if (!(e.target instanceof Node) || !panel.contains(e.target)) dismiss();
});
window.addEventListener('blur', dismiss);
document.addEventListener('contextmenu', (e) => e.preventDefault());

// A menu published while the ready call was on its way is newer than the ready call's answer.
let published = false;
void link
  .listen('quillo-tray-menu', (payload) => {
    if (take(payload)) published = true;
  })
  .catch(() => {});
void link
  .invoke('tray_menu_ready')
  .then((answer) => {
    if (!published) take(answer);
  })
  .catch(() => {});
