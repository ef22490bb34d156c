// The dictation dock at the foot of Home, the live stage that stands in for the reader while a
// dictation runs, the first-use hero and the toast. Views only: Home hands them their state.
import { Check, ChevronDown, Mic, Square, Trash2, X } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { formatClock } from '../bridge/modes';
import { documentVisibility } from '../core/visibility';
import { platformWords } from '../platform/words';
import { shortcutText } from '../shortcut/notation';
import { languageCode, languageLabel, modelName, shortModelName, textModelName } from '../ui/labels';
import { modeIcon } from '../ui/Marks';
import { dismissPopover } from '../ui/popover';
import { ProgressSteps } from '../ui/ProgressSteps';
import { splitDraft } from './draft';
import type { EngineEntry } from './engine';
import type { DictationFlow } from './flow';
import type { Outcome } from './outcome';

export interface ModeChoice {
  id: string;
  name: string;
  kind: string;
  ready: boolean;
  textModel: string | null;
  shortcut: string | null;
}

const HERO_BARS = [30, 55, 80, 110, 70, 95, 120, 85, 60, 100, 72, 48, 30];

export function heroInstruction(chord: string | null, toggle: boolean): string {
  if (chord === null) return 'Press the button, say what you want to write, and press it again.';
  return toggle ? `Press ${chord} in any app, say what you want to write, and press it again.` : `Hold ${chord} in any app, say what you want to write, and let go.`;
}

export function dockHint(chord: string | null, toggle: boolean): string {
  if (chord === null) return 'Press the button and speak · press again when you are done';
  return toggle ? `Press ${chord} in any app · speak · press again` : `Hold ${chord} in any app · speak · let go`;
}

// Each time the window is shown again the bars play their rounds anew.
function useShownCount(): number {
  const [shown, setShown] = useState(0);
  useEffect(
    () =>
      documentVisibility.listen(() => {
        if (!documentVisibility.hidden()) setShown((n) => n + 1);
      }),
    [],
  );
  return shown;
}

export function Hero(props: { chord: string | null; toggle: boolean; badge: string; blocked: string | null; onStart(): void }) {
  const shown = useShownCount();
  return (
    <section className="home-hero" aria-label="Welcome">
      <div key={shown} className="home-hero-bars" aria-hidden="true">
        {HERO_BARS.map((h, i) => (
          <span key={i} style={{ height: `${h}px`, animationDelay: `${(i * 0.12).toFixed(2)}s` }} />
        ))}
      </div>
      <h2>Speak anywhere. It’s typed.</h2>
      <p>
        {heroInstruction(props.chord, props.toggle)} Your words land where your cursor is — and every dictation is kept here.
      </p>
      <button type="button" className="primary" disabled={props.blocked !== null} title={props.blocked ?? undefined} onClick={props.onStart}>
        <Mic aria-hidden="true" size={16} />
        Try a dictation here
      </button>
      <span className="home-badge">{props.badge}</span>
    </section>
  );
}

export function heroBadge(mode: string | null, model: { provider: string; model: string }, language: string): string {
  const where = model.provider === 'local' ? platformWords.onThisMachine : 'cloud';
  return `${mode ?? 'Regular'} · ${shortModelName(modelName(model.model))} · ${where} · ${languageLabel(language)}`;
}

export interface Toast {
  id: number;
  text: string;
  action: { label: string; run(): void } | null;
}

export function ToastView({ toast, onHide }: { toast: Toast | null; onHide(): void }) {
  if (toast === null) return null;
  return (
    <div className="home-toast" role="status">
      <Check aria-hidden="true" size={16} />
      <span>{toast.text}</span>
      {toast.action !== null && (
        <button
          type="button"
          onClick={() => {
            const run = toast.action?.run;
            onHide();
            run?.();
          }}
        >
          {toast.action.label}
        </button>
      )}
      <button type="button" className="icon" aria-label="Dismiss" onClick={onHide}>
        <X aria-hidden="true" size={14} />
      </button>
    </div>
  );
}

export interface DockProps {
  flow: DictationFlow;
  elapsed: number;
  levels: readonly number[];
  chord: string | null;
  toggle: boolean;
  modeKind: string;
  modeTextModel: string | null;
  outcome: Outcome | null;
  onRecord(): void;
  onStop(): void;
  onDiscard(): void;
  modes: { loaded: boolean; active: ModeChoice | null; list: readonly ModeChoice[]; onPick(id: string): void; onEdit(): void };
  engine: {
    usable: boolean;
    selection: { provider: string; model: string };
    language: string;
    presets: readonly { id: string; label: string; disabled: string | null; current: boolean }[];
    entries: readonly EngineEntry[];
    onPreset(id: string): void;
    onPick(entry: EngineEntry): void;
    onSettings(): void;
  };
}

function Menu({ open, anchor, close, label, children }: { open: boolean; anchor: React.RefObject<HTMLButtonElement | null>; close(): void; label: string; children: React.ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  dismissPopover(open, ref, anchor, close);
  if (!open) return null;
  return (
    <div className="home-popover" role="menu" aria-label={label} ref={ref}>
      {children}
    </div>
  );
}

// The dock's controls change under a resting pointer (Record becomes Stop, Discard gives way to the
// chips), and a native tooltip stays as it was until the pointer moves: the dock draws its own,
// from an attribute that changes with the control, and names it to assistive technology.
function tip(text: string): { 'data-tip': string; 'aria-description': string } {
  return { 'data-tip': text, 'aria-description': text };
}

export function Dock(props: DockProps) {
  const { flow } = props;
  const live = flow.flow === 'opening' || flow.flow === 'recording';
  const finishing = flow.flow === 'transcribing' || flow.flow === 'processing';
  const [menu, setMenu] = useState<'mode' | 'engine' | null>(null);
  const modeChip = useRef<HTMLButtonElement>(null);
  const engineChip = useRef<HTMLButtonElement>(null);
  const close = useCallback(() => setMenu(null), []);
  const latest = props.levels[props.levels.length - 1] ?? 0;
  const ModeIcon = modeIcon(props.modes.active?.kind ?? 'regular');
  const where = props.engine.selection.provider === 'local' ? platformWords.onThisMachine : 'cloud';
  const display = modelName(props.engine.selection.model);
  return (
    <div className="home-dock" aria-label="Dictation">
      <div className="home-record" style={live ? { ['--ring' as string]: String(1 + 0.18 * latest) } : undefined}>
        {/* One button through every state, so a tooltip or a second click lands where the first did. */}
        <button
          type="button"
          className={live ? 'record live' : 'record'}
          {...tip(live ? 'Stop and transcribe' : finishing ? 'Start the next dictation — this one keeps finishing' : 'Start dictation')}
          onClick={live ? props.onStop : props.onRecord}
        >
          {live ? <Square aria-hidden="true" size={16} /> : <Mic aria-hidden="true" size={16} />}
          {live ? 'Stop' : 'Record'}
        </button>
      </div>
      <div className="home-dock-middle" aria-live="polite">
        {flow.flow === 'idle' && <span className="home-hint">{dockHint(props.chord, props.toggle)}</span>}
        {flow.flow === 'opening' && <span>Opening the microphone…</span>}
        {flow.flow === 'recording' && (
          <span className="home-dock-rec">
            <time>{formatClock(props.elapsed)}</time>
            <span className="home-bars" aria-hidden="true">
              {props.levels.slice(-24).map((l, i) => (
                <span key={i} style={{ height: `${Math.max(10, l * 100)}%` }} />
              ))}
            </span>
          </span>
        )}
        {finishing && <ProgressSteps flow={flow.flow} kind={props.modeKind} textModel={props.modeTextModel} deliver long={false} />}
        {props.outcome !== null && (
          <span className={`home-outcome ${props.outcome.tone}`} title={props.outcome.tooltip ?? undefined}>
            {props.outcome.text}
          </span>
        )}
      </div>
      <div className="home-dock-end">
        {live ? (
          <button type="button" {...tip('Stop and delete this recording')} onClick={props.onDiscard}>
            <Trash2 aria-hidden="true" size={14} />
            Discard
          </button>
        ) : (
          <>
            <span className="home-chip-wrap">
              <button
                ref={modeChip}
                type="button"
                className="home-chip"
                disabled={!props.modes.loaded}
                {...tip('How the next dictation is processed')}
                aria-haspopup="menu"
                aria-expanded={menu === 'mode'}
                onClick={() => setMenu(menu === 'mode' ? null : 'mode')}
              >
                <ModeIcon aria-hidden="true" size={14} />
                {props.modes.active?.name ?? 'Mode'}
                <ChevronDown aria-hidden="true" size={12} />
              </button>
              <Menu open={menu === 'mode'} anchor={modeChip} close={close} label="Recording mode">
                <p className="home-menu-head">Next dictation is processed with</p>
                {props.modes.list.map((m) => {
                  const active = m.id === props.modes.active?.id;
                  const model = m.textModel !== null ? textModelName(m.textModel) : null;
                  const subtitle = !m.ready
                    ? 'Needs a ready text model — set it up in Modes'
                    : m.kind === 'regular'
                      ? 'Your words, with your dictionary’s fixes'
                      : m.kind === 'command'
                        ? `Speak an instruction for the selected text${model !== null ? ` · ${model}` : ''}`
                        : `Punctuation and flow${model !== null ? ` by ${model}` : ''}`;
                  return (
                    <button
                      key={m.id}
                      type="button"
                      role="menuitemradio"
                      aria-checked={active}
                      disabled={!m.ready && !active}
                      onClick={() => {
                        close();
                        if (!active) props.modes.onPick(m.id);
                      }}
                    >
                      <span>
                        {m.name}
                        <small>{subtitle}</small>
                      </span>
                      {active ? <Check aria-hidden="true" size={14} /> : m.shortcut !== null && <small>{shortcutText(m.shortcut)}</small>}
                    </button>
                  );
                })}
                <button
                  type="button"
                  role="menuitem"
                  onClick={() => {
                    close();
                    props.modes.onEdit();
                  }}
                >
                  Edit modes…
                </button>
              </Menu>
            </span>
            <span className="home-chip-wrap">
              <button
                ref={engineChip}
                type="button"
                className="home-chip"
                {...tip(`${display} · ${where}`)}
                aria-haspopup="menu"
                aria-expanded={menu === 'engine'}
                onClick={() => setMenu(menu === 'engine' ? null : 'engine')}
              >
                <span className={props.engine.usable ? 'home-dot ready' : 'home-dot warning'} aria-hidden="true" />
                {shortModelName(display)} · {languageCode(props.engine.language)}
                <ChevronDown aria-hidden="true" size={12} />
              </button>
              <Menu open={menu === 'engine'} anchor={engineChip} close={close} label="Language and speech model">
                <p className="home-menu-head">I speak</p>
                <div className="home-presets">
                  {props.engine.presets.map((p) => (
                    <button
                      key={p.id}
                      type="button"
                      role="menuitemradio"
                      aria-checked={p.current}
                      disabled={p.disabled !== null}
                      title={p.disabled ?? undefined}
                      onClick={() => {
                        close();
                        if (!p.current) props.engine.onPreset(p.id);
                      }}
                    >
                      {p.label}
                    </button>
                  ))}
                </div>
                <p className="home-menu-head">Speech model</p>
                {props.engine.entries.map((e) => (
                  <button
                    key={`${e.selection.provider}/${e.selection.model}`}
                    type="button"
                    role="menuitemradio"
                    aria-checked={e.current}
                    onClick={() => {
                      close();
                      if (!e.current) props.engine.onPick(e);
                    }}
                  >
                    <span>
                      {shortModelName(modelName(e.selection.model))}
                      <small>{e.detail}</small>
                    </span>
                  </button>
                ))}
                <button
                  type="button"
                  role="menuitem"
                  onClick={() => {
                    close();
                    props.engine.onSettings();
                  }}
                >
                  Speech engine settings…
                </button>
              </Menu>
            </span>
          </>
        )}
      </div>
    </div>
  );
}

export interface LiveStageProps {
  flow: DictationFlow;
  elapsed: number;
  levels: readonly number[];
  chord: string | null;
  toggle: boolean;
  // Started by the Record button, which a click finishes: the chord's sentence does not apply.
  byClick: boolean;
  draft: string;
  modeKind: string;
  modeTextModel: string | null;
  localPreview: boolean;
  modelDisplay: string;
}

export function LiveStage(props: LiveStageProps) {
  const { flow } = props;
  const finishing = flow.flow === 'transcribing' || flow.flow === 'processing';
  const viewport = useRef<HTMLDivElement>(null);
  const { settled, fresh } = splitDraft(props.draft);
  useEffect(() => {
    const v = viewport.current;
    if (v !== null) v.scrollTop = v.scrollHeight;
  }, [props.draft]);
  return (
    <section className="home-live" aria-label="Live dictation">
      <div className="home-live-top">
        {flow.flow === 'recording' && (
          <>
            <b>Listening</b> <time>{formatClock(props.elapsed)}</time>
            {props.byClick ? (
              <span className="home-hint">{dockHint(null, props.toggle)}</span>
            ) : (
              props.chord !== null && <span className="home-hint">{props.toggle ? `Press ${props.chord} again to finish` : `Release ${props.chord} to finish`}</span>
            )}
          </>
        )}
        {flow.flow === 'opening' && <b>Opening the microphone…</b>}
        {finishing && <ProgressSteps flow={flow.flow} kind={props.modeKind} textModel={props.modeTextModel} deliver long />}
      </div>
      <div className={`home-draft${finishing ? ' dim' : ''}`} ref={viewport}>
        {props.draft !== '' ? (
          <p>
            <span className="settled">{settled}</span>
            <span className="fresh">{fresh}</span>
            {flow.flow === 'recording' && <span className="home-caret" aria-hidden="true" />}
          </p>
        ) : finishing ? (
          <div className="home-skeleton" aria-hidden="true">
            <span />
            <span />
            <span />
          </div>
        ) : flow.flow === 'opening' ? (
          <p className="muted">Your words will appear here as you speak.</p>
        ) : props.localPreview ? (
          <p className="muted">Listening… your words will appear here.</p>
        ) : (
          <p className="muted">Your words appear when you stop — {props.modelDisplay} transcribes the whole recording at once.</p>
        )}
      </div>
      <div className="home-live-foot">
        {flow.flow === 'recording' ? (
          <span className="home-bars wide" aria-hidden="true">
            {props.levels.map((l, i) => (
              <span key={i} className={l < 0.02 ? 'silent' : undefined} style={{ height: `${Math.max(4, l * 100)}%` }} />
            ))}
          </span>
        ) : finishing ? (
          <span>Live draft · the final text replaces it when transcription finishes.</span>
        ) : (
          <span>Your recording is saved as you speak.</span>
        )}
      </div>
    </section>
  );
}
