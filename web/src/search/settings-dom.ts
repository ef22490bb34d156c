// The settings search's view of the rendered settings screens: the index of what they show, and the
// reveal of a chosen setting. Runs on the page's thread; reads the structure marks of the settings
// building blocks ("data-section", "settings-group", "setting-row" with its "setting-text").
import type { SettingsEntry } from './match';

const SKIP = new Set(['STYLE', 'SCRIPT', 'TEXTAREA']);
const LABELLED = 'li[aria-label], section[aria-label], li[aria-labelledby], section[aria-labelledby]';

function clean(text: string | null | undefined): string {
  return (text ?? '').replace(/\s+/g, ' ').trim();
}

function directHeading(el: Element, levels: string[]): Element | null {
  return [...el.children].find((c) => levels.includes(c.tagName)) ?? null;
}

function accessibleLabel(el: Element): string {
  const label = el.getAttribute('aria-label');
  if (label !== null) return clean(label);
  const ids = el.getAttribute('aria-labelledby')?.split(/\s+/) ?? [];
  return clean(ids.map((id) => el.ownerDocument.getElementById(id)?.textContent ?? '').join(' '));
}

interface Block {
  key: Element;
  title: string;
}

function blockOf(start: Element, section: Element): Block {
  const row = start.closest('.setting-row');
  if (row !== null && section.contains(row)) return { key: row, title: clean(row.querySelector('.setting-text b')?.textContent) };
  let el: Element | null = /^H[1-6]$/.test(start.tagName) ? start.parentElement : start;
  while (el !== null && el !== section) {
    const heading = directHeading(el, ['H3', 'H4']);
    if (heading !== null) return { key: el, title: clean(heading.textContent) };
    if (el.matches(LABELLED)) return { key: el, title: accessibleLabel(el) };
    el = el.parentElement;
  }
  return { key: section, title: '' };
}

function groupOf(el: Element): string {
  const group = el.closest('.settings-group');
  return group === null ? '' : clean(directHeading(group, ['H3'])?.textContent);
}

export function indexSettings(container: Element): SettingsEntry[] {
  const entries: SettingsEntry[] = [];
  for (const section of container.querySelectorAll('[data-section]')) {
    const id = section.getAttribute('data-section') ?? '';
    const blocks = new Map<Element, { entry: SettingsEntry; texts: string[] }>();
    const add = (el: Element, raw: string | null) => {
      const text = clean(raw);
      if (text === '') return;
      const block = blockOf(el, section);
      let found = blocks.get(block.key);
      if (found === undefined) {
        const group = groupOf(block.key);
        const texts: string[] = [];
        const entry: SettingsEntry = { section: id, title: block.title, group: group !== block.title && group !== '' ? group : undefined, texts };
        found = { entry, texts };
        blocks.set(block.key, found);
        entries.push(entry);
      }
      if (!found.texts.includes(text)) found.texts.push(text);
    };
    const walker = section.ownerDocument.createTreeWalker(section, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
      const parent = node.parentElement;
      if (parent === null || parent.closest('style, script, textarea')) continue;
      if (SKIP.has(parent.tagName)) continue;
      add(parent, node.textContent);
    }
    for (const attribute of ['aria-label', 'placeholder', 'title']) {
      for (const el of section.querySelectorAll(`[${attribute}]`)) add(el, el.getAttribute(attribute));
    }
  }
  return entries;
}

function displayed(el: Element): boolean {
  return el.getClientRects().length > 0;
}

function titled(section: Element, title: string): Element[] {
  const rows = [...section.querySelectorAll('.setting-row')].filter((r) => clean(r.querySelector('.setting-text b')?.textContent) === title);
  const headings = [...section.querySelectorAll('h3, h4')].filter((h) => clean(h.textContent) === title).map((h) => h.parentElement as Element);
  const labelled = [...section.querySelectorAll(LABELLED)].filter((el) => accessibleLabel(el) === title);
  return [...rows, ...headings, ...labelled];
}

export const SEARCH_HIT = 'search-hit';
const HIGHLIGHT_MS = 2400;
const GIVE_UP_MS = 3000;

// Opens, scrolls to and highlights the setting titled `title`; returns what stops it.
export function revealSetting(container: Element, title: string): () => void {
  const win = container.ownerDocument.defaultView as Window;
  const started = win.performance.now();
  let frame: number | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let target: Element | null = null;

  const attempt = () => {
    frame = null;
    const sections = [...container.querySelectorAll('[data-section]')].filter((s) => !s.closest('[hidden]'));
    for (const section of sections) {
      for (const el of titled(section, title)) {
        for (let d = el.closest('details:not([open])'); d !== null && section.contains(d); d = d.parentElement?.closest('details:not([open])') ?? null) {
          (d as HTMLDetailsElement).open = true;
        }
      }
    }
    const found = sections.flatMap((s) => {
      const all = titled(s, title);
      const rows = all.filter((e) => e.classList.contains('setting-row') && displayed(e));
      return rows.length > 0 ? rows : all.filter(displayed);
    })[0];
    if (found === undefined) {
      if (win.performance.now() - started < GIVE_UP_MS) frame = win.requestAnimationFrame(attempt);
      return;
    }
    target = found;
    found.scrollIntoView({ block: 'center' });
    found.classList.remove(SEARCH_HIT);
    void (found as HTMLElement).offsetWidth;
    found.classList.add(SEARCH_HIT);
    timer = setTimeout(() => {
      timer = null;
      found.classList.remove(SEARCH_HIT);
    }, HIGHLIGHT_MS);
  };
  frame = win.requestAnimationFrame(attempt);
  return () => {
    if (frame !== null) win.cancelAnimationFrame(frame);
    if (timer !== null) clearTimeout(timer);
    target?.classList.remove(SEARCH_HIT);
  };
}
