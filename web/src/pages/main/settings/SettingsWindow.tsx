import { ArrowLeft, CircleAlert, Search, X } from 'lucide-react';
import { createContext, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ComponentType } from 'react';
import { PRODUCT_NAME } from '../../../bridge/product';
import { rankSettings, type SettingsEntry, type SettingsResult } from '../../../search/match';
import { indexSettings, revealSetting } from '../../../search/settings-dom';
import { trapTab } from '../../../ui/focus-trap';
import { ModalDialog } from '../../../ui/ModalDialog';
import { closeRequest, foundStatus, mountedSections, normaliseSection, sectionInfo, SECTION_GROUPS, SECTIONS, type ModesFlags, type SectionId, type SectionState } from './model';

// What a section may ask of the window.
export interface SettingsApi {
  openSection(id: SectionId): void;
  openKeys(provider?: string | null): void;
  // The provider the keys section should focus, when opened for one.
  keysProvider: string | null;
  reportModes(flags: ModesFlags): void;
  disabled: boolean;
}

export const SettingsContext = createContext<SettingsApi | null>(null);

export type SectionContent = Partial<Record<SectionId, ComponentType>>;

export interface SettingsWindowProps {
  // The raw `settings` value of the address.
  section: string;
  // Replaces the address parameter.
  setSection(id: SectionId): void;
  onClose(): void;
  initialQuery: string;
  version: string;
  states: Record<SectionId, SectionState>;
  updateAvailable: boolean;
  disabled: boolean;
  content: SectionContent;
}

const NO_FLAGS: ModesFlags = { busy: false, dirty: false, visited: false };

export function SettingsWindow(props: SettingsWindowProps) {
  const { section, setSection, onClose, initialQuery, version, states, updateAvailable, disabled, content } = props;
  const open = normaliseSection(section);
  const [query, setQuery] = useState(initialQuery);
  const [jump, setJump] = useState<string | null>(null);
  const [index, setIndex] = useState<SettingsEntry[]>([]);
  const [remembered, setRemembered] = useState<{ id: SectionId; scroll: number } | null>(null);
  const [keysProvider, setKeysProvider] = useState<string | null>(null);
  const [modes, setModes] = useState<ModesFlags>(NO_FLAGS);
  const [modesVisited, setModesVisited] = useState(open === 'modes');
  const [confirming, setConfirming] = useState(false);
  const windowRef = useRef<HTMLDivElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const sectionsRef = useRef<HTMLDivElement>(null);
  const searchField = useRef<HTMLInputElement>(null);
  const results = useRef<HTMLUListElement>(null);
  const restoreScroll = useRef<number | null>(null);
  const trimmed = query.trim();
  const searching = trimmed !== '';

  // An address value that is not a section id is rewritten to the one it stands for.
  useEffect(() => {
    if (section !== open) setSection(open);
  }, [section, open, setSection]);

  useEffect(() => {
    if (open === 'modes') setModesVisited(true);
    if (open !== 'keys' && remembered !== null && remembered.id !== open) {
      setRemembered(null);
      setKeysProvider(null);
    }
  }, [open, remembered]);

  useLayoutEffect(() => {
    if (panel.current === null) return;
    panel.current.scrollTop = restoreScroll.current ?? 0;
    restoreScroll.current = null;
  }, [open]);

  const go = useCallback(
    (id: SectionId) => {
      setQuery('');
      setSection(id);
    },
    [setSection],
  );

  const api = useMemo<SettingsApi>(
    () => ({
      openSection: go,
      openKeys(provider) {
        if (open !== 'keys') setRemembered({ id: open, scroll: panel.current?.scrollTop ?? 0 });
        setKeysProvider(provider ?? null);
        go('keys');
      },
      keysProvider,
      reportModes: (flags) => setModes((old) => (old.busy === flags.busy && old.dirty === flags.dirty && old.visited === flags.visited ? old : flags)),
      disabled,
    }),
    [go, open, keysProvider, disabled],
  );

  const back = () => {
    if (remembered === null) return;
    restoreScroll.current = remembered.scroll;
    const id = remembered.id;
    setRemembered(null);
    setKeysProvider(null);
    go(id);
  };

  const askClose = useCallback(() => {
    const outcome = closeRequest(modes);
    if (outcome === 'confirm') setConfirming(true);
    else if (outcome === 'close') onClose();
  }, [modes, onClose]);

  // The index follows the rendered sections while a query is present.
  useEffect(() => {
    const root = sectionsRef.current;
    if (!searching || root === null) return;
    setIndex(indexSettings(root));
    let frame: number | null = null;
    const observer = new MutationObserver(() => {
      if (frame !== null) return;
      frame = requestAnimationFrame(() => {
        frame = null;
        setIndex(indexSettings(root));
      });
    });
    observer.observe(root, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ['aria-label', 'placeholder', 'title'] });
    return () => {
      observer.disconnect();
      if (frame !== null) cancelAnimationFrame(frame);
    };
  }, [searching]);

  const found: SettingsResult[] = useMemo(() => (searching ? rankSettings(trimmed, index) : []), [searching, trimmed, index]);

  useEffect(() => {
    if (jump === null || searching || sectionsRef.current === null) return;
    const stop = revealSetting(sectionsRef.current, jump);
    return () => stop();
  }, [jump, searching, open]);

  const openResult = (r: SettingsResult) => {
    setJump(r.title);
    go(normaliseSection(r.section));
  };

  // Focus and the keys are taken before the first paint, so that a key pressed as soon as the
  // window shows is its own.
  useLayoutEffect(() => {
    windowRef.current?.focus();
  }, []);

  useLayoutEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (confirming || windowRef.current === null) return;
      if (event.key === 'Escape') {
        event.preventDefault();
        askClose();
      } else if (event.key === 'Tab') {
        trapTab(windowRef.current, event);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [askClose, confirming]);

  const onSearchKey = (event: React.KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Escape' && query !== '') {
      event.preventDefault();
      event.stopPropagation();
      event.nativeEvent.stopImmediatePropagation();
      setQuery('');
    } else if (event.key === 'Enter' && found[0] !== undefined) {
      event.preventDefault();
      openResult(found[0]);
    } else if (event.key === 'ArrowDown') {
      event.preventDefault();
      results.current?.querySelector<HTMLElement>('button')?.focus();
    }
  };

  const onResultKey = (event: React.KeyboardEvent<HTMLButtonElement>, i: number) => {
    const buttons = [...(results.current?.querySelectorAll<HTMLElement>('button') ?? [])];
    if (event.key === 'ArrowDown') {
      event.preventDefault();
      buttons[Math.min(i + 1, buttons.length - 1)]?.focus();
    } else if (event.key === 'ArrowUp') {
      event.preventDefault();
      (i === 0 ? searchField.current : buttons[i - 1])?.focus();
    }
  };

  const mounted = mountedSections({ open, modesVisited, remembered: remembered?.id ?? null, searching });
  const info = sectionInfo(open);
  const Own = content[open];
  const backLabel = remembered === null ? null : sectionInfo(remembered.id).label;

  return (
    <div
      className="ui-backdrop settings-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) askClose();
      }}
    >
      <div ref={windowRef} role="dialog" aria-modal="true" aria-label="Settings" tabIndex={-1} className="settings-window">
        <SettingsContext.Provider value={api}>
          <aside className="settings-rail">
            <label className="settings-search">
              <Search aria-hidden="true" size={14} />
              <input ref={searchField} type="search" aria-label="Search settings" placeholder="Search settings" value={query} onChange={(e) => setQuery(e.target.value)} onKeyDown={onSearchKey} />
            </label>
            <nav aria-label="Settings sections">
              {SECTION_GROUPS.map((group) => (
                <div key={group} className="settings-nav-group">
                  <p className="settings-nav-heading">{group}</p>
                  {SECTIONS.filter((s) => s.group === group).map((s) => {
                    const state = states[s.id];
                    return (
                      <button key={s.id} type="button" className="settings-nav-item" aria-current={!searching && s.id === open ? 'page' : undefined} onClick={() => go(s.id)}>
                        <span className="settings-nav-label">
                          {s.label}
                          {s.id === 'about' && updateAvailable && <span className="settings-flag">Update available</span>}
                        </span>
                        {state.text !== null && (
                          <span className={state.attention ? 'settings-nav-state attention' : 'settings-nav-state'}>
                            {state.attention && <CircleAlert aria-hidden="true" size={12} />}
                            {state.text}
                          </span>
                        )}
                      </button>
                    );
                  })}
                </div>
              ))}
            </nav>
            <button type="button" className="settings-version" onClick={() => go('about')}>
              {PRODUCT_NAME} {version}
              {updateAvailable && <span className="settings-flag">Update available</span>}
            </button>
          </aside>
          <div ref={panel} className="settings-panel">
            <div className="settings-panel-head">
              {open === 'keys' && backLabel !== null && !searching && (
                <button type="button" className="settings-back" aria-label={`Back to ${backLabel}`} onClick={back}>
                  <ArrowLeft aria-hidden="true" size={14} /> {backLabel}
                </button>
              )}
              <h2>{searching ? 'Search' : info.label}</h2>
              {!searching && Own !== undefined && <p className="settings-purpose">{info.purpose}</p>}
              <button type="button" className="ui-icon-button settings-close" aria-label="Close settings" disabled={modes.busy} onClick={askClose}>
                <X aria-hidden="true" size={16} />
              </button>
            </div>
            {modes.dirty && (searching || open !== 'modes') && (
              <p className="settings-notice" role="status">
                You have unsaved mode changes.{' '}
                <button type="button" onClick={() => go('modes')}>
                  Return to Modes
                </button>
              </p>
            )}
            {searching && (
              <div className="settings-results">
                <p role="status" className="visually-hidden">
                  {foundStatus(found.length)}
                </p>
                {found.length === 0 ? (
                  <p className="settings-empty">No settings match “{trimmed}”.</p>
                ) : (
                  <ul ref={results} aria-label="Matching settings">
                    {found.map((r, i) => (
                      <li key={`${r.section}-${r.title}-${i}`}>
                        <button type="button" onClick={() => openResult(r)} onKeyDown={(e) => onResultKey(e, i)}>
                          <b>{r.title || r.sectionLabel}</b>
                          <span className="settings-result-path">
                            {r.sectionLabel}
                            {r.group !== '' && r.group !== r.title ? ` › ${r.group}` : ''}
                          </span>
                          {r.snippet !== undefined && <span className="settings-result-snippet">{r.snippet}</span>}
                        </button>
                      </li>
                    ))}
                  </ul>
                )}
              </div>
            )}
            <div ref={sectionsRef} className="settings-sections" hidden={searching}>
              {SECTIONS.filter((s) => mounted.has(s.id)).map((s) => {
                const Content = content[s.id];
                return (
                  <div key={s.id} data-section={s.id} hidden={s.id !== open}>
                    {Content !== undefined ? <Content /> : <p className="settings-purpose">{s.purpose}</p>}
                  </div>
                );
              })}
            </div>
          </div>
        </SettingsContext.Provider>
      </div>
      {confirming && (
        <ModalDialog title="Unsaved mode changes" onClose={() => setConfirming(false)}>
          <p>Your mode changes have not been saved.</p>
          <div className="settings-confirm">
            <button
              type="button"
              onClick={() => {
                setConfirming(false);
                go('modes');
              }}
            >
              Keep editing
            </button>
            <button
              type="button"
              className="danger"
              onClick={() => {
                setConfirming(false);
                onClose();
              }}
            >
              Discard and close
            </button>
          </div>
        </ModalDialog>
      )}
    </div>
  );
}
