// The colour themes of the main page: the table, the custom properties a theme writes, the record
// handed to the floating panel and the tray, and the remembered choice.

export type ThemeKind = 'light' | 'dark';

export interface Palette {
  bg: string;
  bgRail: string;
  bgElevated: string;
  bgHover: string;
  border: string;
  borderStrong: string;
  text: string;
  textMuted: string;
  textFaint: string;
  accent: string;
  accentText: string;
  accentSoft: string;
  success: string;
  warn: string;
  danger: string;
  backdrop?: string;
}

export interface Theme {
  id: string;
  name: string;
  kind: ThemeKind;
  description: string;
  ui: Palette;
}

type Own = Partial<Palette> & Pick<Palette, 'bg' | 'bgRail' | 'bgElevated' | 'accent'>;

const BASE: Record<ThemeKind, Omit<Palette, 'bg' | 'bgRail' | 'bgElevated' | 'accent' | 'accentSoft'> & { softAlpha: string }> = {
  dark: {
    bgHover: '#ffffff0f',
    border: '#ffffff14',
    borderStrong: '#ffffff26',
    text: '#e7eaf0',
    textMuted: '#9aa3b2',
    textFaint: '#5f6877',
    accentText: '#ffffff',
    success: '#3fb950',
    warn: '#d7a13a',
    danger: '#f0596b',
    softAlpha: '2b',
  },
  light: {
    bgHover: '#00000010',
    border: '#00000016',
    borderStrong: '#00000030',
    text: '#1c2230',
    textMuted: '#5a6373',
    textFaint: '#98a0ad',
    accentText: '#ffffff',
    success: '#1f8a3b',
    warn: '#b7791f',
    danger: '#d1242f',
    softAlpha: '26',
  },
};

function theme(id: string, name: string, kind: ThemeKind, description: string, own: Own): Theme {
  const { softAlpha, ...base } = BASE[kind];
  return { id, name, kind, description, ui: { ...base, accentSoft: own.accent + softAlpha, ...own } };
}

export const themes: readonly Theme[] = [
  theme('paper', 'Paper', 'light', 'Warm paper and ink. Pellwick Ziduvid’s default.', {
    bg: '#EBE5DC',
    bgRail: '#E3DCD1',
    bgElevated: '#FDFBF7',
    accent: '#B4541E',
    accentText: '#FFFDF9',
    text: '#1F1B16',
    textMuted: '#6B6155',
    textFaint: '#9C9084',
    success: '#2F7D3A',
    warn: '#A5761B',
    danger: '#B3261E',
  }),
  theme('dark', 'Dark', 'dark', 'Cool graphite with a blue accent.', {
    bg: '#0e1116',
    bgRail: '#12161d',
    bgElevated: '#181d26',
    accent: '#4c8dff',
  }),
  theme('black', 'Black', 'dark', 'Pure OLED black. Minimal, zero distraction.', {
    bg: '#000000',
    bgRail: '#050505',
    bgElevated: '#0d0d0d',
    accent: '#ffffff',
    accentText: '#000000',
    border: '#ffffff1a',
  }),
  theme('light', 'Light', 'light', 'Clean and bright. Crisp white with sharp contrast.', {
    bg: '#f5f6f8',
    bgRail: '#ffffff',
    bgElevated: '#ffffff',
    accent: '#2f6fed',
  }),
  theme('dracula', 'Dracula', 'dark', 'Slate surfaces with a magenta accent.', {
    bg: '#282a36',
    bgRail: '#2c2e3a',
    bgElevated: '#333540',
    bgHover: '#ffffff12',
    border: '#ffffff18',
    borderStrong: '#ffffff2e',
    accent: '#ec4899',
    accentText: '#ffffff',
    accentSoft: '#ec489933',
    text: '#f8f8f2',
    textMuted: '#a9abbb',
    textFaint: '#6b6f82',
    success: '#50fa7b',
    warn: '#f1fa8c',
    danger: '#ff5555',
  }),
  theme('solarized-dark', 'Solarized Dark', 'dark', 'Deep teal with the classic Solarized palette.', {
    bg: '#00212b',
    bgRail: '#002b36',
    bgElevated: '#073642',
    accent: '#2aa198',
    text: '#eee8d5',
    textMuted: '#93a1a1',
    textFaint: '#586e75',
  }),
  theme('solarized-light', 'Solarized Light', 'light', 'Warm paper with the Solarized palette.', {
    bg: '#eee8d5',
    bgRail: '#fdf6e3',
    bgElevated: '#fdf6e3',
    accent: '#cb4b16',
    text: '#073642',
    textMuted: '#586e75',
  }),
  theme('gruvbox-dark', 'Gruvbox Dark', 'dark', 'Retro groove, warm and low contrast.', {
    bg: '#1d2021',
    bgRail: '#242627',
    bgElevated: '#282828',
    accent: '#fe8019',
    accentText: '#1d2021',
    text: '#ebdbb2',
    textMuted: '#a89984',
    textFaint: '#665c54',
  }),
  theme('gruvbox-light', 'Gruvbox Light', 'light', 'Retro groove on cream paper.', {
    bg: '#f2e5bc',
    bgRail: '#fbf1c7',
    bgElevated: '#fbf1c7',
    accent: '#d65d0e',
    text: '#3c3836',
    textMuted: '#665c54',
  }),
  theme('nord', 'Nord', 'dark', 'Arctic, north-bluish and calm.', {
    bg: '#242933',
    bgRail: '#2e3440',
    bgElevated: '#3b4252',
    accent: '#88c0d0',
    accentText: '#2e3440',
    text: '#eceff4',
    textMuted: '#a3adc2',
    textFaint: '#616e88',
  }),
  theme('tokyo-night', 'Tokyo Night', 'dark', 'Neon city lights on indigo.', {
    bg: '#16161e',
    bgRail: '#1a1b26',
    bgElevated: '#1f2335',
    accent: '#7aa2f7',
    accentText: '#16161e',
    text: '#c0caf5',
    textMuted: '#8b93b8',
    textFaint: '#565f89',
  }),
  theme('catppuccin-mocha', 'Catppuccin Mocha', 'dark', 'Soothing pastels on espresso.', {
    bg: '#181825',
    bgRail: '#1e1e2e',
    bgElevated: '#24243a',
    accent: '#cba6f7',
    accentText: '#181825',
    text: '#cdd6f4',
    textMuted: '#a6adc8',
    textFaint: '#6c7086',
  }),
  theme('one-dark', 'One Dark', 'dark', 'The Atom classic.', {
    bg: '#21252b',
    bgRail: '#282c34',
    bgElevated: '#2c313a',
    accent: '#61afef',
    accentText: '#21252b',
    text: '#abb2bf',
    textMuted: '#8b93a1',
    textFaint: '#5c6370',
  }),
  theme('cyber-wave', 'Cyber Wave', 'dark', 'Gradient backdrop with a violet-to-cyan accent.', {
    bg: '#0b1020',
    bgRail: '#0f1630',
    bgElevated: '#141c3a',
    accent: '#7c5cff',
    backdrop: 'linear-gradient(160deg, #0b1020 0%, #121a3d 55%, #0a2a3a 100%)',
  }),
  theme('willow-dream', 'Willow Dream', 'dark', 'Forest gradient with a soft coral accent.', {
    bg: '#0f1a16',
    bgRail: '#13231d',
    bgElevated: '#1a2f27',
    accent: '#ff8f7a',
    accentText: '#0f1a16',
    backdrop: 'linear-gradient(160deg, #0f1a16 0%, #143529 60%, #0f2a2a 100%)',
  }),
];

const DEFAULT_THEME = themes[0] as Theme;

export function themeById(id: string | null | undefined): Theme {
  return themes.find((t) => t.id === id) ?? DEFAULT_THEME;
}

export function themeStyle(t: Theme): Record<string, string> {
  const ui = t.ui;
  return {
    '--bg': ui.bg,
    '--bg-rail': ui.bgRail,
    '--bg-elevated': ui.bgElevated,
    '--bg-hover': ui.bgHover,
    '--border': ui.border,
    '--border-strong': ui.borderStrong,
    '--text': ui.text,
    '--text-muted': ui.textMuted,
    '--text-faint': ui.textFaint,
    '--accent': ui.accent,
    '--accent-text': ui.accentText,
    '--accent-soft': ui.accentSoft,
    '--success': ui.success,
    '--warn': ui.warn,
    '--danger': ui.danger,
    '--backdrop': ui.backdrop ?? ui.bgRail,
  };
}

// The record the floating panel and the tray menu draw with.
export interface PanelTheme {
  kind: ThemeKind;
  bg: string;
  border: string;
  text: string;
  text_muted: string;
  accent: string;
  accent_text: string;
  surface: string;
  danger: string;
  window: string;
}

export function panelTheme(t: Theme): PanelTheme {
  const ui = t.ui;
  return {
    kind: t.kind,
    bg: ui.bgElevated,
    border: ui.borderStrong,
    text: ui.text,
    text_muted: ui.textMuted,
    accent: ui.accent,
    accent_text: ui.accentText,
    surface: ui.bgHover,
    danger: ui.danger,
    window: ui.bg,
  };
}

export const THEME_STORAGE_KEY = 'quillo-theme';

// Writes the theme onto the document: custom properties and marks on the root element, and the
// address bar colour. Main thread; no failure.
export function applyTheme(t: Theme, doc: Document = document): void {
  const root = doc.documentElement;
  for (const [name, value] of Object.entries(themeStyle(t))) root.style.setProperty(name, value);
  root.setAttribute('data-theme', t.id);
  root.setAttribute('data-theme-kind', t.kind);
  doc.querySelector('meta[name="theme-color"]')?.setAttribute('content', t.ui.bg);
}

// The theme the document shows, as `applyTheme` last marked it (the default before any).
export function appliedTheme(doc: Document = document): Theme {
  return themeById(doc.documentElement.getAttribute('data-theme'));
}
