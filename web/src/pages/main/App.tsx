import { useCallback, useEffect, useMemo, useState, type ComponentType } from 'react';
import { isDesktop } from '../../bridge/host';
import { PRODUCT_NAME, PRODUCT_VERSION } from '../../bridge/product';
import { nativeLink } from '../../core/link';
import { createStore } from '../../core/store';
import type { SessionSnapshot } from '../../session/message';
import { MicrophonePicker } from '../../preferences/MicrophonePicker';
import { ReducedMotion } from '../../preferences/ReducedMotion';
import type { Preferences } from '../../preferences/client';
import { useDesktopPreferences } from '../../preferences/use-desktop-preferences';
import { RecorderView } from '../../session/recorder-view';
import { setInterfaceLanguage } from '../../styles/direction';
import type { ThemeChoice } from '../../theme/choice';
import { useStore } from '../../ui/use-store';
import { MenuHost } from './frame/MenuHost';
import { enumParam, setQueryParam, textParam, textValue } from './frame/query';
import { MAIN_TABS, PlainTitleBar, TitleBar, type MainTab } from './frame/TitleBar';
import { SessionHost, type HostState } from './host/session-host';
import { capabilityIssue, SettingsPoll, type SettingsState } from './host/settings-source';
import { CommandPalette } from './palette/CommandPalette';
import { settingsSectionFor } from './root/events';
import { finishedDictations, sessionBusy, sessionRecording, snapshotStore } from './root/jobs';
import { shellKey } from './root/keys';
import { paletteItems } from './root/palette-items';
import { speechModelName, statusChip } from './root/readiness';
import { SCREENS } from './screens';
import { providerKeyCounts, sectionStates } from './settings/model';
import { NO_FACTS, readWindowFacts, type WindowFacts } from './settings/reads';
import { useKeptRecordings } from './settings/use-kept-recordings';
import { EngineSection } from './settings/EngineSection';
import { ModesSection } from './settings/ModesSection';
import { AccountSection } from '../../account/AccountSection';
import { SettingsWindow } from './settings/SettingsWindow';
import { SectionInputsContext, type SectionInputs } from './settings/inputs';
import { ShortcutsSection } from './settings/ShortcutsSection';
import { PanelSection } from './settings/PanelSection';
import { GeneralSection, SoundRows } from './settings/GeneralRows';
import { TextModelsSection } from './settings/TextModelsSection';
import { KeysSection } from './settings/KeysSection';
import { AppearanceSection } from './settings/AppearanceSection';
import { AboutSection } from './settings/AboutSection';
import { DataSection } from './settings/DataSection';
import { systemClock } from '../../core/clock';
import { CHECK, readyVersion, updateFlag, Updates, type UpdateCommand } from '../../updates/model';
import { GuideSlot } from './GuideSlot';
import { guideOpen as onboardingOpen, OnboardingState } from '../../guide/onboarding';
import { DEFAULT_RECORDING_SHORTCUT } from '../../shortcut/notation';

// Before the shell's host exists (and outside the desktop) the owner is still being opened.
const OPENING = createStore<HostState>({ kind: 'opening' });
const IDLE: SessionSnapshot = { version: 1, kind: 'snapshot', epoch: '', revision: 0, session_id: null, job_id: null, state: 'idle', audio_saved: false, error_code: null };
const NO_SNAPSHOT = createStore(IDLE);
// Outside the desktop nothing is polled; the page shows its defaults.
const STILL = new SettingsPoll(() => {});
// Read once when the page starts; outside the desktop it stays unread and the guide closed.
const ONBOARDING = new OnboardingState();

// The main page's root: the session host, then the shell with its title bar, tabs, palette and
// settings window once the owner exists.
export function App({ themes }: { themes: ThemeChoice }) {
  const desktop = isDesktop();
  const [host, setHost] = useState<SessionHost | null>(null);
  useEffect(() => {
    if (!desktop) return;
    const created = new SessionHost();
    setHost(created);
    created.open();
    return () => created.close();
  }, [desktop]);
  const state = useStore(host ?? OPENING);
  const retry = () => host?.open();
  // The updates hook lives as long as the page, in the desktop shell only; the title bar, the
  // palette, the settings navigation and the about section share it.
  const updatesHook = useMemo(() => new Updates(nativeLink, systemClock), []);
  useEffect(() => {
    if (!desktop) return;
    updatesHook.start();
    return () => updatesHook.stop();
  }, [desktop, updatesHook]);
  if (desktop && state.kind !== 'ready') {
    const Home = SCREENS.home;
    return (
      <div className="app-frame">
        <PlainTitleBar title={PRODUCT_NAME} />
        <main className="app-content" id="app-content">
          <Home desktop={desktop} host={host ?? OPENING} retry={retry} capture={null} />
        </main>
        <MenuHost />
      </div>
    );
  }
  return <Shell desktop={desktop} host={host} hostState={state} retry={retry} themes={themes} updatesHook={updatesHook} />;
}

// Until the preferences are read no chord is known, and the screens say how to record without one.
function chordOf(preferences: Preferences | null): { shortcut: string | null; toggle: boolean } {
  if (preferences === null) return { shortcut: null, toggle: false };
  return { shortcut: preferences.recording.trim() === '' ? null : preferences.recording, toggle: preferences.toggle };
}

function Shell({
  desktop,
  host,
  hostState,
  retry,
  themes,
  updatesHook,
}: {
  desktop: boolean;
  host: SessionHost | null;
  hostState: HostState;
  retry: () => void;
  themes: ThemeChoice;
  updatesHook: Updates;
}) {
  const owner = hostState.kind === 'ready' ? hostState.owner : null;
  const poll = host?.settings ?? STILL;
  const s: SettingsState = useStore(poll);
  const snapshot = useStore(useMemo(() => (owner ? snapshotStore(owner) : NO_SNAPSHOT), [owner]));
  const [tab, setTab] = enumParam<MainTab>('tab', MAIN_TABS, 'home');
  const [section, setSection] = textParam('settings');
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [initialQuery, setInitialQuery] = useState('');
  const onboarding = useStore(ONBOARDING);
  useEffect(() => {
    if (desktop) void ONBOARDING.read();
  }, [desktop]);
  const guideOpen = onboardingOpen(onboarding);
  const settingsOpen = section !== null;
  const [facts, setFacts] = useState<WindowFacts>(NO_FACTS);
  const kept = useKeptRecordings(owner, settingsOpen);
  const preferences = useDesktopPreferences();
  const recordingChord = useMemo(() => chordOf(preferences.value), [preferences.value]);
  const language = poll.current().language;
  const updates = useStore(updatesHook);
  const runUpdate = useCallback((command: UpdateCommand) => void updatesHook.action(command), [updatesHook]);
  // Followed, not kept here: a synchronised theme changes it without a pick on screen.
  const theme = useStore(themes);
  const selectTheme = useCallback((id: string) => themes.select(id), [themes]);

  // The capture controller over the owner's recorder, one per owner and input language.
  const [capture, setCapture] = useState<RecorderView | null>(null);
  useEffect(() => {
    if (owner === null) return;
    const view = new RecorderView(language, owner.recorder);
    setCapture(view);
    return () => {
      view.dispose();
      setCapture(null);
    };
  }, [owner, language]);

  // Read once each time the settings window opens.
  useEffect(() => {
    if (!settingsOpen || !desktop) return;
    let current = true;
    void readWindowFacts().then((read) => {
      if (current) setFacts(read);
    });
    return () => {
      current = false;
    };
  }, [settingsOpen, desktop]);

  useEffect(() => setInterfaceLanguage(s.settings.ui_language), [s.settings.ui_language]);

  const openSettings = useCallback(
    (id: string, query = '') => {
      setInitialQuery(query);
      setSection(id);
    },
    [setSection],
  );
  const closeSettings = useCallback(() => setSection(null), [setSection]);
  const selectTab = useCallback(
    (next: MainTab) => {
      setQueryParam('settings', null);
      setTab(next);
    },
    [setTab],
  );

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const action = shellKey(event, guideOpen);
      if (action === null) return;
      event.preventDefault();
      if (action.kind === 'palette') setPaletteOpen((o) => !o);
      else if (action.kind === 'settings') openSettings(section ?? 'general');
      else selectTab(action.tab);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [guideOpen, openSettings, selectTab, section]);

  // The shell's requests from the tray and the application menu.
  useEffect(() => {
    if (!desktop) return;
    let stopped = false;
    const ends: (() => void)[] = [];
    const keep = (end: () => void) => {
      if (stopped) end();
      else ends.push(end);
    };
    nativeLink
      .listen('quillo-open-settings', (payload) => openSettings(settingsSectionFor(payload, textValue(window.location.search, 'settings'))))
      .then(keep)
      .catch(() => {});
    nativeLink
      .listen('quillo-open-session', (id) => {
        selectTab('home');
        setQueryParam('session', id);
      })
      .then(keep)
      .catch(() => {});
    return () => {
      stopped = true;
      ends.forEach((end) => end());
    };
  }, [desktop, openSettings, selectTab]);

  const ready = poll.readiness();
  const selection = s.settings.transcription.selection;
  // A discarded dictation whose capture still stops is neither recording nor on its way to a text.
  const discarding = owner !== null && owner.canceled();
  const status = statusChip({
    recording: sessionRecording(snapshot) && !discarding,
    busy: sessionBusy(snapshot) && !discarding,
    connection: s.connection,
    readiness: ready,
    selection,
  });
  const engineSettings = () => openSettings('engine');

  const items = useCallback(
    (query: string) =>
      paletteItems(query, {
        recording: sessionRecording(snapshot),
        chord: recordingChord.shortcut ?? DEFAULT_RECORDING_SHORTCUT,
        updatesEnabled: desktop,
        dictations: owner ? finishedDictations(owner) : [],
        startDictation: () => {
          selectTab('home');
          void capture?.start();
        },
        stopDictation: () => void capture?.stop(),
        selectTab,
        openSettings,
        rerunGuide: () => void ONBOARDING.replay(),
        checkUpdates: () => {
          runUpdate(CHECK);
          openSettings('about');
        },
        openSession: (id) => {
          selectTab('home');
          setQueryParam('session', id);
        },
      }),
    [owner, capture, snapshot, selectTab, openSettings, recordingChord, desktop, runUpdate],
  );

  const states = sectionStates({
    speechModel: speechModelName(selection),
    local: selection.provider === 'local',
    speechAvailable: ready.usable,
    keys: facts.keys ?? (s.providersRead ? providerKeyCounts(s.providers) : null),
    speechConfigured: ready.configured,
    uiLanguage: s.settings.ui_language,
    reducedMotion: document.documentElement.dataset.motion === 'reduced',
    themeName: theme.name,
    recordings: kept,
    installedVersion: updates.view?.installed || PRODUCT_VERSION,
    update: updateFlag(updates),
    microphone: facts.microphone,
    sounds: facts.sounds,
    defaultMode: facts.mode?.name ?? null,
    textModel: facts.mode?.textModel ?? null,
    recording: recordingChord,
    panel: preferences.value,
  });

  // The sections built so far; the others show their purpose line.
  const busy = sessionBusy(snapshot);
  const content = useMemo(() => {
    const Microphone: ComponentType = () => (
      <>
        <MicrophonePicker disabled={busy} />
        <SoundRows />
      </>
    );
    return {
      microphone: Microphone,
      engine: EngineSection,
      shortcuts: ShortcutsSection,
      panel: PanelSection,
      modes: ModesSection,
      text: TextModelsSection,
      keys: KeysSection,
      general: GeneralSection,
      appearance: AppearanceSection,
      account: AccountSection,
      data: DataSection,
      about: AboutSection,
    };
  }, [busy]);
  const sectionInputs: SectionInputs = {
    preferences,
    theme,
    themes: themes.themes,
    selectTheme,
    quit: () => void nativeLink.invoke('request_quit_command').catch(() => {}),
    rerunGuide: async () => {
      await ONBOARDING.replay();
      // The replay keeps the guide closed when the shell refused it.
      if (!onboardingOpen(ONBOARDING.get())) throw new Error('not reopened');
    },
    settings: s.settings,
    saveSettings: (next) => poll.save(next),
    capability: capabilityIssue(s.settings),
    updates: { enabled: desktop, state: updates, action: runUpdate },
    recordings: kept,
    disabled: busy,
  };

  const Screen = SCREENS[tab];
  if (guideOpen) {
    return (
      <div className="app-frame">
        <PlainTitleBar title={PRODUCT_NAME} />
        <main className="app-content" id="app-content">
          <GuideSlot owner={owner} capture={capture} snapshot={snapshot} poll={poll} onFinish={() => void ONBOARDING.finish()} />
        </main>
        <MenuHost />
        <ReducedMotion preferences={preferences.value} />
      </div>
    );
  }
  return (
    <div className="app-frame">
      <TitleBar
        tab={tab}
        onTab={selectTab}
        settingsOpen={section !== null}
        onSettings={() => (section === null ? openSettings('general') : closeSettings())}
        status={status}
        onStatusAction={() => poll.reconnect()}
        onEngineSettings={engineSettings}
        onSearch={() => setPaletteOpen(true)}
        updateReady={readyVersion(updates)}
        onUpdate={() => openSettings('about')}
      />
      <main className="app-content" id="app-content">
        <Screen
          desktop={desktop}
          host={host ?? OPENING}
          retry={retry}
          capture={capture}
          settings={host?.settings}
          openSettings={openSettings}
          vocabularySaved={(d) => host?.settings.vocabularySaved(d)}
          recordingChord={recordingChord}
        />
      </main>
      {section !== null && (
        <SectionInputsContext.Provider value={sectionInputs}>
          <SettingsWindow
            section={section}
            setSection={setSection}
            onClose={closeSettings}
            initialQuery={initialQuery}
            version={updates.view?.installed || PRODUCT_VERSION}
            states={states}
            updateAvailable={updateFlag(updates).stage === 'available'}
            disabled={busy}
            content={content}
          />
        </SectionInputsContext.Provider>
      )}
      {paletteOpen && <CommandPalette items={items} onClose={() => setPaletteOpen(false)} />}
      <MenuHost />
      <ReducedMotion preferences={preferences.value} />
    </div>
  );
}
