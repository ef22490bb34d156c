// What the command palette offers: the actions the query matches, the settings the keyword table
// ranks for it, and the finished dictations whose words it matches. Pure.
import { BarChart3, BookOpen, CircleStop, Compass, Download, FileText, House, Mic, Settings, SlidersHorizontal } from 'lucide-react';
import { primaryShortcut } from '../../../platform/words';
import { keywordEntries, quickMatch, rankSettings } from '../../../search/match';
import { recordsWith, shortcutTokens } from '../../../shortcut/notation';
import { textDirection } from '../../../ui/labels';
import type { PaletteItem } from '../palette/model';
import type { MainTab } from '../frame/TitleBar';

export interface PaletteDictation {
  id: string;
  text: string;
  createdAtMs: number;
  language: string;
}

export interface PaletteContext {
  recording: boolean;
  chord: string;
  updatesEnabled: boolean;
  dictations: readonly PaletteDictation[];
  startDictation(): void;
  stopDictation(): void;
  selectTab(tab: MainTab): void;
  openSettings(section: string, query?: string): void;
  rerunGuide(): void;
  checkUpdates(): void;
  openSession(id: string): void;
}

const TIME = new Intl.DateTimeFormat('en', { weekday: 'short', hour: '2-digit', minute: '2-digit' });

export function dictationTime(ms: number): string {
  return TIME.format(new Date(ms));
}

export function cutLabel(text: string): string {
  return text.length > 90 ? `${text.slice(0, 90)}…` : text;
}

export function paletteItems(query: string, c: PaletteContext): PaletteItem[] {
  const chord = shortcutTokens(recordsWith(c.chord));
  const actions: (PaletteItem & { words: string })[] = [];
  const action = (id: string, label: string, words: string, icon: PaletteItem['icon'], run: () => void, keys?: readonly string[]) =>
    actions.push({ id, group: 'Actions', label, icon, run, words, ...(keys ? { keys } : {}) });
  if (c.recording) action('stop', 'Stop dictation', '', CircleStop, c.stopDictation, chord);
  else action('start', 'Start dictation', 'record dictate speak', Mic, c.startDictation, chord);
  action('home', 'Go to Home', 'history dictations', House, () => c.selectTab('home'), primaryShortcut('1').keys);
  action('statistics', 'Go to Statistics', 'stats numbers words', BarChart3, () => c.selectTab('statistics'), primaryShortcut('2').keys);
  action('dictionary', 'Go to Dictionary', 'words corrections snippets vocabulary', BookOpen, () => c.selectTab('dictionary'), primaryShortcut('3').keys);
  action('settings', 'Open Settings', 'preferences options', Settings, () => c.openSettings('general'), primaryShortcut(',').keys);
  action('guide', 'Run the first-run guide again', 'onboarding setup tutorial', Compass, c.rerunGuide);
  if (c.updatesEnabled) action('updates', 'Check for updates', 'version upgrade', Download, c.checkUpdates);

  const items: PaletteItem[] = actions.filter((a) => quickMatch(query, a.label, a.words)).map(({ words: _words, ...item }) => item);
  if (query === '') return items;
  for (const r of rankSettings(query, keywordEntries)) {
    items.push({ id: `setting-${r.section}-${r.title}`, group: 'Settings', label: r.title, detail: r.sectionLabel, icon: SlidersHorizontal, run: () => c.openSettings(r.section, query) });
  }
  for (const d of c.dictations) {
    if (!quickMatch(query, d.text)) continue;
    items.push({ id: `said-${d.id}`, group: 'Dictations', label: cutLabel(d.text), detail: dictationTime(d.createdAtMs), dir: textDirection(d.language), icon: FileText, run: () => c.openSession(d.id) });
  }
  return items;
}
