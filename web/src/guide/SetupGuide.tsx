import { ArrowLeft, Check } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { PRODUCT_NAME } from '../bridge/product';
import { applyPreset, pageCatalog, type InputLanguage, type OutputLanguage } from '../catalog/catalog';
import { nativeLink, type NativeLink } from '../core/link';
import { MicrophonePicker } from '../preferences/MicrophonePicker';
import { useDesktopPreferences } from '../preferences/use-desktop-preferences';
import type { SetupSettings } from '../setup/view';
import { FALLBACK_RECORDING_SHORTCUT, recordsWith, shortcutText } from '../shortcut/notation';
import { Segmented } from '../ui/Settings';
import { useStore } from '../ui/use-store';
import { AccessibilityCard } from './AccessibilityCard';
import type { GuideDictation } from './dictation';
import { engineLabel, engineReady, type EngineSide } from './engine';
import { EngineStep } from './EngineStep';
import { back, continueBlock, GUIDE_START, GUIDE_STEPS, jump, moveTo, stepMark, type GuidePosition, type PracticeOutcome } from './navigation';
import { SetupViewPoller } from './poller';
import { PracticeStep } from './PracticeStep';
import { FirstDictation } from './practice';
import { ReadyStep } from './ReadyStep';
import { ShortcutStep } from './ShortcutStep';
import './guide.css';

const TITLES: Record<string, string> = {
  welcome: 'Ziduvid on your computer. Keep the text.',
  voice: 'What will you dictate in?',
  engine: 'Choose what does the transcribing',
  accessibility: 'Enable dictation and paste',
  chord: 'Your dictation shortcut',
  practice: 'Now say something',
  ready: 'You are set up',
};

export interface SetupGuideProps {
  dictation: GuideDictation;
  // The page's settings and its save (the app root's), used by the voice and engine steps.
  settings: SetupSettings;
  saveSettings: (settings: SetupSettings) => Promise<void>;
  onFinish: () => void;
  reducedMotion?: boolean;
  link?: NativeLink;
  poller?: SetupViewPoller;
}

export function SetupGuide({ dictation, settings, saveSettings, onFinish, link = nativeLink, poller: given }: SetupGuideProps) {
  const [position, setPosition] = useState<GuidePosition>(GUIDE_START);
  const [practice, setPractice] = useState<PracticeOutcome>('pending');
  const [pick, setPick] = useState<string | null>(null);
  const [side, setSide] = useState<EngineSide | null>(null);
  const [firstRunSeen, setFirstRunSeen] = useState(false);
  const [held, setHeld] = useState(false);
  const [languageError, setLanguageError] = useState<string | null>(null);
  const [first] = useState(() => new FirstDictation());
  const [, setFirstTick] = useState(0);
  const [poller] = useState(() => given ?? new SetupViewPoller());
  const { view } = useStore(poller);
  // A language saved on the voice step ends the first run on the native side; the engine step
  // still opens with nothing chosen.
  useEffect(() => {
    if (view?.first_run === true) setFirstRunSeen(true);
  }, [view]);
  const preferences = useDesktopPreferences();
  const heading = useRef<HTMLHeadingElement>(null);
  const body = useRef<HTMLDivElement>(null);
  const step = GUIDE_STEPS[position.step]!;

  // The guide reads the setup view while it is shown, for the engine's readiness on every step.
  useEffect(() => {
    poller.start();
    return () => poller.stop();
  }, [poller]);

  useLayoutEffect(() => {
    if (body.current) body.current.scrollTop = 0;
    heading.current?.focus({ preventScroll: true });
  }, [position.step]);

  useEffect(() => {
    let end: (() => void) | null = null;
    let live = true;
    void link
      .listen('quillo-hotkey', (edge) => setHeld(edge.pressed))
      .then((stop) => {
        if (live) end = stop;
        else stop();
      })
      .catch(() => {});
    return () => {
      live = false;
      end?.();
    };
  }, [link]);

  useEffect(() => {
    if (step.id === 'practice') first.onSnapshot(dictation.snapshot.state, Date.now());
  }, [dictation.snapshot, step.id, first]);

  const selection = view?.settings.transcription.selection ?? settings.transcription.selection;
  const engine = engineLabel(selection);
  const language = ((view?.settings ?? settings).transcription.input_language as InputLanguage) ?? 'en';
  const ready = engineReady(view);
  const block = continueBlock(step.id, ready, practice);
  const prefs = preferences.value;
  const last = position.step === GUIDE_STEPS.length - 1;
  const primary = step.id === 'welcome' ? `Set up ${PRODUCT_NAME}` : last ? `Start using ${PRODUCT_NAME}` : 'Continue';
  const next = () => (last ? onFinish() : setPosition(moveTo(position, position.step + 1)));

  const saveLanguage = async (id: string) => {
    const base = view?.settings ?? settings;
    const applied = applyPreset(pageCatalog, base as SetupSettings & { transcription: { input_language: InputLanguage; output_language: OutputLanguage } }, id);
    setPick(null);
    setLanguageError(null);
    try {
      await saveSettings(applied);
    } catch (e) {
      setLanguageError(e instanceof Error ? e.message : String(e));
    }
    await poller.load();
  };

  return (
    <div className="guide" data-motion={prefs?.reduced_motion ? 'reduced' : 'full'}>
      <nav className="guide-stepper" aria-label="Setup steps">
        <ol>
          {GUIDE_STEPS.map((s, i) => {
            const mark = stepMark(position, i);
            const content = (
              <>
                <span className={`guide-step-mark ${mark}`} aria-hidden="true">
                  {mark === 'done' ? <Check size={12} /> : i + 1}
                </span>
                {s.label}
              </>
            );
            return (
              <li key={s.id} aria-current={mark === 'current' ? 'step' : undefined}>
                {i <= position.furthest ? (
                  <button type="button" onClick={() => setPosition(jump(position, i))}>
                    {content}
                  </button>
                ) : (
                  <span className="guide-step-later">{content}</span>
                )}
              </li>
            );
          })}
        </ol>
      </nav>
      <div className="guide-body" ref={body}>
        <h2 ref={heading} tabIndex={-1}>
          {TITLES[step.id]}
        </h2>
        {step.id === 'welcome' && <Welcome />}
        {step.id === 'voice' && (
          <>
            <p>
              The language you speak is neither the language of the text you get back nor the language of this window. Nothing is translated unless you ask
              for it.
            </p>
            <section className="guide-card" aria-label="Speech language">
              <h3>Speech language</h3>
              <p className="guide-muted">{pageCatalog.presets.find((p) => p.id === language)?.description}</p>
              {view?.first_run === true && (
                // Until something is saved the language is the new installation's, not one the user chose.
                <p className="guide-note">{`${pageCatalog.presets.find((p) => p.id === language)?.label ?? language} is the speech language a new installation starts with. Choose the one you will speak; your choice is saved at once.`}</p>
              )}
              <Segmented label="Speech language" options={pageCatalog.presets.map((p) => ({ id: p.id, label: p.label }))} value={language} onChange={(id) => void saveLanguage(id)} />
              {languageError !== null && (
                <p role="alert" className="guide-alert">
                  {languageError}
                </p>
              )}
              <p className="guide-muted">Change it any time in Settings → Speech engine, or from the tray menu.</p>
            </section>
            <section className="guide-card" aria-label="Microphone">
              <h3>Microphone</h3>
              <p className="guide-muted">{`${PRODUCT_NAME} records with this device. System default follows the current system input.`}</p>
              <MicrophonePicker />
            </section>
          </>
        )}
        {step.id === 'engine' && (
          <EngineStep
            poller={poller}
            language={language}
            pick={pick}
            setPick={setPick}
            side={side}
            setSide={setSide}
            firstRunSeen={firstRunSeen}
            saveSettings={async (s) => {
              await saveSettings(s);
            }}
            link={link}
          />
        )}
        {step.id === 'accessibility' && (
          <>
            <AccessibilityCard link={link} />
            <p className="guide-muted">{`You can skip this step and keep recording with the button or ${shortcutText(FALLBACK_RECORDING_SHORTCUT)}.`}</p>
          </>
        )}
        {step.id === 'chord' &&
          (prefs === null ? (
            <p role="status">Reading the shell’s shortcut settings…</p>
          ) : (
            <ShortcutStep preferences={prefs} busy={preferences.busy} save={(p) => void preferences.save(p)} link={link} />
          ))}
        {step.id === 'practice' && (
          <PracticeStep
            dictation={dictation}
            chord={prefs ? recordsWith(prefs.recording) : null}
            toggle={prefs?.toggle ?? false}
            held={held}
            engine={engine}
            language={language}
            onOutcome={(outcome, text) => {
              setPractice(outcome);
              if (outcome === 'passed') {
                first.onPassed(text, Date.now());
                setFirstTick((t) => t + 1);
              }
            }}
          />
        )}
        {step.id === 'ready' && <ReadyStep chord={prefs ? recordsWith(prefs.recording) : null} engine={engine} first={first.get()} onFinish={onFinish} link={link} />}
      </div>
      <footer className="guide-footer">
        {position.step > 0 && (
          <button type="button" onClick={() => setPosition(back(position))}>
            <ArrowLeft aria-hidden="true" size={14} className="flip-rtl" />
            Back
          </button>
        )}
        {block !== null && <p className="guide-muted">{block}</p>}
        {step.id === 'practice' && practice === 'failed' && (
          <button type="button" onClick={next}>
            Continue anyway
          </button>
        )}
        <button type="button" className="guide-primary" disabled={block !== null} onClick={next}>
          {primary}
        </button>
      </footer>
    </div>
  );
}

function Welcome() {
  return (
    <>
      <p>Three quick choices and one real dictation. By the end you will have a working model, a shortcut you have used, and a transcript you produced yourself.</p>
      <ul className="guide-points">
        <li>
          <b>Your model, your choice</b>
          <span>
            Run speech recognition on this computer with a model you download once, or use an OpenAI or Gemini key. Swap between them whenever you like.
          </span>
        </li>
        <li>
          <b>English, Hebrew, or both in one sentence</b>
          <span>
            The language you speak, the language you get back and the language of this window are three separate settings. Nothing is translated unless you
            ask.
          </span>
        </li>
        <li>
          <b>Your audio survives everything</b>
          <span>
            Recording and transcription are separate steps. If a model fails, times out or is not configured at all, the recording is still on disk and can be
            retried.
          </span>
        </li>
      </ul>
      <p className="guide-muted">Nothing here is permanent. Every choice has a home in Settings, and this guide can run again from Settings → General.</p>
    </>
  );
}
