// The words that name the machine the page runs on. The page's sentences were written once for
// every platform; only these words change, so they live in one table. Linux forms.

export const platformWords = {
  // The primary modifier of the page's own shortcuts, as a keycap and as announced.
  primaryKey: 'Ctrl',
  primaryKeyName: 'Control',
  // The option modifier, as a keycap.
  optionKey: 'Alt',
  // Every modifier of a global shortcut as a keycap. The key that Win, Cmd and Meta name is Super
  // on this desktop.
  shortcutKeys: { fn: 'Fn', ctrl: 'Ctrl', alt: 'Alt', shift: 'Shift', meta: 'Super' },
  // Where a local model runs.
  onThisMachine: 'on this computer',
  // The machine itself, as a sentence names it ("this computer is signed out").
  thisMachine: 'this computer',
  // Where provider keys are kept.
  keyStore: 'the system keyring',
  keyStoreName: 'System keyring',
  // The operating system, as a sentence names it.
  systemName: 'Linux',
  // Where the application waits while its window is closed.
  trayPlace: 'the tray',
  // Where the start at sign-in is managed: an XDG autostart entry, which needs no approval.
  loginItemPlace: 'its autostart entry in ~/.config/autostart',
  loginItemNote: 'Its autostart entry is in ~/.config/autostart.',
  // What the shortcut hook, the paste and the selected-text context need. X11 asks no permission
  // for any of them, and has no settings pane to open: each is there or it is not.
  shortcutHook: 'the keyboard hook',
  pasteKeyboard: 'the X server’s XTest keyboard',
  accessibilityBus: 'the desktop’s accessibility bus (AT-SPI)',
} as const;

// A shortcut of the page's own (primary modifier and one key) as keycaps and as announced to
// assistive technology, e.g. ["Ctrl", "K"] and "Control+K".
export function primaryShortcut(key: string, keyName: string = key): { keys: string[]; aria: string } {
  return { keys: [platformWords.primaryKey, key], aria: `${platformWords.primaryKeyName}+${keyName}` };
}

// The page's shortcuts take either Control or Command (a Mac keyboard on Linux), never with Alt.
export function isPrimaryChord(event: { ctrlKey: boolean; metaKey: boolean; altKey: boolean }): boolean {
  return (event.ctrlKey || event.metaKey) && !event.altKey;
}
