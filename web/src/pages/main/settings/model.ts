// The settings window's rules: its sections, the section an address names, what is mounted, the
// state line under each section, and what asking to close does. Pure.
import type { Preferences } from '../../../bridge/ipc.generated';
import { activeName, readSettings } from '../../../modes/catalog';
import { CLOUD_PROVIDERS } from '../../../modes/hosts';
import { platformWords } from '../../../platform/words';
import { recordsWith, shortcutTokens } from '../../../shortcut/notation';
import { languageLabel, textModelName } from '../../../ui/labels';

export const SECTIONS = [
  { id: 'engine', group: 'Dictation', label: 'Speech engine', purpose: 'The model that turns your voice into text, and where it runs.' },
  { id: 'shortcuts', group: 'Dictation', label: 'Shortcuts & pasting', purpose: 'The keys that start and stop dictation, and where the text goes.' },
  { id: 'microphone', group: 'Dictation', label: 'Microphone & sound', purpose: 'Which microphone records you, and the sounds around a dictation.' },
  { id: 'panel', group: 'Dictation', label: 'Floating panel', purpose: 'The small strip that shows a dictation while you work in other apps.' },
  { id: 'modes', group: 'Writing', label: 'Modes', purpose: 'What happens to your words once they are heard: as spoken, polished, or a command.' },
  { id: 'text', group: 'Writing', label: 'Text models', purpose: 'The language models that polish your words and run commands.' },
  { id: 'keys', group: 'Writing', label: 'API keys', purpose: 'Keys for the cloud services your models use. They are typed only into the system dialog.' },
  { id: 'general', group: 'App', label: 'General', purpose: 'Languages, motion and how the app runs.' },
  { id: 'appearance', group: 'App', label: 'Appearance', purpose: 'One theme for the window, the floating panel and the tray.' },
  { id: 'account', group: 'You', label: 'Account & sync', purpose: 'Optional: back up and sync your dictionary and settings across devices.' },
  { id: 'data', group: 'You', label: 'Privacy & data', purpose: 'Where your recordings, transcripts and keys are kept, and how to delete them.' },
  { id: 'about', group: 'You', label: 'About & updates', purpose: 'Your version, updates and the legal notices.' },
] as const;

export type SectionId = (typeof SECTIONS)[number]['id'];
export const SECTION_GROUPS = ['Dictation', 'Writing', 'App', 'You'] as const;

const ALIASES: Readonly<Record<string, SectionId>> = { models: 'engine', transcription: 'engine', system: 'panel' };

export function normaliseSection(value: unknown): SectionId {
  if (typeof value !== 'string') return 'general';
  return SECTIONS.find((s) => s.id === value)?.id ?? ALIASES[value] ?? 'general';
}

export function sectionInfo(id: SectionId): (typeof SECTIONS)[number] {
  return SECTIONS.find((s) => s.id === id) ?? SECTIONS[7];
}

export interface MountInput {
  open: SectionId;
  modesVisited: boolean;
  remembered: SectionId | null;
  searching: boolean;
}

// The sections whose content is in the document: the open one, Modes once visited (so a draft
// survives), the section the keys section was opened from, and all of them while searching.
export function mountedSections({ open, modesVisited, remembered, searching }: MountInput): Set<SectionId> {
  if (searching) return new Set(SECTIONS.map((s) => s.id));
  const mounted = new Set<SectionId>([open]);
  if (modesVisited) mounted.add('modes');
  if (open === 'keys' && remembered !== null) mounted.add(remembered);
  return mounted;
}

export interface ModesFlags {
  busy: boolean;
  dirty: boolean;
  visited: boolean;
}

export function closeRequest(flags: ModesFlags): 'ignore' | 'confirm' | 'close' {
  if (flags.busy) return 'ignore';
  if (flags.dirty) return 'confirm';
  return 'close';
}

export function foundStatus(n: number): string {
  return `${n} ${n === 1 ? 'setting' : 'settings'} found`;
}

export interface StateInput {
  speechModel: string;
  local: boolean;
  speechAvailable: boolean;
  keys: { set: number; total: number } | null;
  speechConfigured: boolean;
  uiLanguage: string;
  reducedMotion: boolean;
  themeName: string;
  recordings: number;
  installedVersion: string;
  update: { stage: 'none' | 'available' | 'ready'; version: string | null };
  microphone: string | null;
  sounds: boolean | null;
  defaultMode: string | null;
  // The active mode's text model id, when it has one.
  textModel: string | null;
  // The stored recording shortcut and whether a press toggles; no shortcut until the preferences are read.
  recording: { shortcut: string | null; toggle: boolean };
  // The floating panel's preferences, once read.
  panel: Pick<Preferences, 'visibility' | 'placement'> | null;
}

export interface SectionState {
  text: string | null;
  attention: boolean;
}

export function sectionStates(s: StateInput, locale = 'en'): Record<SectionId, SectionState> {
  const none: SectionState = { text: null, attention: false };
  const notReady = !s.speechAvailable;
  const where = s.local ? platformWords.onThisMachine : 'cloud';
  const microphone = `${s.microphone ?? 'System default'}${s.sounds === null ? '' : s.sounds ? ' · sounds on' : ' · sounds off'}`;
  let about = `Version ${s.installedVersion}`;
  if (s.update.stage === 'ready') about = `Update ${s.update.version ?? 'new'} ready`;
  else if (s.update.stage === 'available') about = `Update ${s.update.version ?? 'new'} available`;
  const count = s.recordings.toLocaleString(locale);
  // The chord that really records, which for a shortcut with fn is not the stored text.
  const keys = s.recording.shortcut === null ? [] : shortcutTokens(recordsWith(s.recording.shortcut));
  const shortcuts = keys.length === 0 ? null : `${keys.join(' ')} · ${s.recording.toggle ? 'press to start' : 'hold to talk'}`;
  return {
    engine: { text: `${s.speechModel} · ${where}${notReady ? ' · not ready' : ''}`, attention: notReady },
    shortcuts: { text: shortcuts, attention: false },
    microphone: { text: microphone, attention: false },
    panel: { text: s.panel === null ? null : panelState(s.panel), attention: false },
    modes: { text: s.defaultMode === null ? null : `Default: ${s.defaultMode}`, attention: false },
    text: { text: s.textModel === null ? null : textModelName(s.textModel), attention: false },
    keys: { text: s.keys === null ? null : `${s.keys.set} of ${s.keys.total} set`, attention: !s.local && !s.speechConfigured },
    general: { text: `${s.uiLanguage === 'he' ? languageLabel('he') : 'English'} interface${s.reducedMotion ? ' · reduced motion' : ''}`, attention: false },
    appearance: { text: s.themeName, attention: false },
    account: none,
    data: { text: s.recordings > 0 ? `${count} ${s.recordings === 1 ? 'dictation' : 'dictations'} kept` : null, attention: false },
    about: { text: about, attention: s.update.stage === 'available' },
  };
}

function panelState(p: Pick<Preferences, 'visibility' | 'placement'>): string {
  if (p.visibility === 'off') return 'Turned off';
  const when = p.visibility === 'always' ? 'Always on screen' : 'While dictating';
  const where = p.placement === 'top' ? 'top' : p.placement === 'remembered' ? 'where you left it' : 'bottom';
  return `${when} · ${where}`;
}

// The default mode's name and its text model, from the mode settings; null when unreadable.
export function activeMode(value: unknown): { name: string; textModel: string | null } | null {
  try {
    const settings = readSettings(value);
    const profile = settings.profiles.find((p) => p.id === settings.active);
    return { name: activeName(settings), textModel: profile?.text_model?.model ?? null };
  } catch {
    return null;
  }
}

// Cloud providers whose key is in the environment or the protected store, of all cloud providers.
// The setup view lists every cloud provider; the speech provider list that stands in until it
// arrives lacks the text-only ones, so its total is the cloud providers the page knows, not its
// length: the line keeps its total when the setup view comes.
export function providerKeyCounts(providers: readonly { id: string; configured: boolean }[]): { set: number; total: number } {
  const set = CLOUD_PROVIDERS.filter((id) => providers.some((p) => p.id === id && p.configured)).length;
  return { set, total: CLOUD_PROVIDERS.length };
}

export function keyCounts(setupView: unknown): { set: number; total: number } | null {
  if (typeof setupView !== 'object' || setupView === null) return null;
  const cloud = (setupView as { cloud?: unknown }).cloud;
  if (!Array.isArray(cloud)) return null;
  const set = cloud.filter((c) => typeof c === 'object' && c !== null && ['environment', 'protected_store'].includes(String((c as { credential?: unknown }).credential))).length;
  return { set, total: cloud.length };
}
