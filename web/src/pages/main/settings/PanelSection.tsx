import { useEffect, useRef, useState } from 'react';
import { systemClock } from '../../../core/clock';
import { colourValue, COLOUR_PRESETS, panelSize, PANEL_SIZE, PendingPatch, presetOf, sizeText, themePair, type PanelPatch } from '../../../panel-settings/model';
import type { PanelColors } from '../../../bridge/ipc.generated';
import type { Preferences } from '../../../preferences/client';
import { panelTheme } from '../../../theme/themes';
import { Segmented, SettingRow, SettingsSection, ToggleSwitch } from '../../../ui/Settings';
import { useSectionInputs } from './inputs';
import { PanelPreview } from './PanelPreview';
import { PreferencesLines } from './PreferencesLines';
import './sections.css';

const LEGEND = [
  ['opening', 'Opening', 'The microphone is starting. Start talking in a moment.'],
  ['listening', 'Listening', 'Bars move with your voice; a dashed line means no level is coming in.'],
  ['working', 'Working', 'Transcribing, then polishing. You can start the next dictation.'],
  ['done', 'Pasted', 'A tick, then the panel goes away.'],
  ['saved', 'Saved', 'Kept without text. Transcribe it from Home when a model is ready.'],
  ['failed', 'Failed', 'Your audio is kept. Hover the panel for Retry.'],
  ['waiting', 'One more', 'The badge counts dictations still finishing behind this one.'],
] as const;

function Swatch({ pair }: { pair: PanelColors }) {
  return (
    <span className="panel-swatch" aria-hidden="true" style={{ background: pair.background }}>
      {[0, 1, 2].map((i) => (
        <i key={i} style={{ background: pair.wave }} />
      ))}
    </span>
  );
}

// "Floating panel": when and where the panel shows, its size and colours, the saved-audio
// reminders, a live preview and a legend of what it shows. Quick changes (size, custom colours)
// are batched into one save 150 ms after the last.
export function PanelSection() {
  const { preferences, theme } = useSectionInputs();
  const [, redraw] = useState(0);
  const save = useRef(preferences.save);
  save.current = preferences.save;
  const [patch] = useState(() => new PendingPatch(systemClock, (next) => void save.current(next)));
  patch.arrived(preferences.value);
  useEffect(() => () => patch.flush(), [patch]);
  const [customOpen, setCustomOpen] = useState(false);
  const [drafts, setDrafts] = useState<{ background: string; wave: string } | null>(null);
  const [holdDraft, setHoldDraft] = useState<string | null>(null);

  const shown = patch.shown();
  if (shown === null) return <p className={preferences.error ? 'settings-note alert' : 'settings-note'}>{preferences.error || 'Reading the shell’s settings…'}</p>;

  const change = (p: PanelPatch, delayed = false) => {
    patch.change(p, delayed);
    redraw((n) => n + 1);
  };
  const off = shown.visibility === 'off';
  const saving = preferences.busy;
  const ownTheme = panelTheme(theme);
  const pair = shown.panel_colors ?? themePair(ownTheme);
  const pressed = customOpen ? 'custom' : presetOf(shown.panel_colors);
  const fieldText = (key: keyof PanelColors) => drafts?.[key] ?? pair[key];
  const colourField = (key: keyof PanelColors, value: string) => {
    setDrafts({ background: fieldText('background'), wave: fieldText('wave'), [key]: value });
    const stored = colourValue(value);
    if (stored !== null) change({ panel_colors: { ...pair, [key]: stored } }, true);
  };

  return (
    <>
      <SettingsSection lead={<PanelPreview theme={ownTheme} preferences={shown} />} note="Animations follow General → Animations.">
        <SettingRow
          title="When to show the panel"
          detail="A small rounded strip with recording levels and brief status while you dictate from other applications. Kept on screen, its record control starts a dictation without a shortcut."
        >
          <Segmented
            label="When to show the panel"
            options={[
              { id: 'recording', label: 'While dictating' },
              { id: 'always', label: 'Always on screen' },
              { id: 'off', label: 'Never' },
            ]}
            value={shown.visibility}
            disabled={saving}
            onChange={(id) => change({ visibility: id as Preferences['visibility'] })}
          />
        </SettingRow>
        <SettingRow title="Placement" detail="Where it appears, on whichever screen your pointer is on.">
          <Segmented
            label="Placement"
            options={[
              { id: 'bottom', label: 'Bottom centre' },
              { id: 'top', label: 'Top centre' },
              { id: 'remembered', label: 'Where I dragged it' },
            ]}
            value={shown.placement}
            disabled={off || saving}
            onChange={(id) => change({ placement: id as Preferences['placement'] })}
          />
        </SettingRow>
        <SettingRow title="Panel size" detail="Scales the whole panel, contents included.">
          <input
            type="range"
            aria-label="Panel size"
            className="panel-size"
            min={PANEL_SIZE.min}
            max={PANEL_SIZE.max}
            step={PANEL_SIZE.step}
            value={shown.scale}
            disabled={off}
            onChange={(e) => {
              const size = panelSize(Number(e.target.value));
              if (size !== null) change({ scale: size }, true);
            }}
          />
          <output>{sizeText(shown.scale)}</output>
        </SettingRow>
        <SettingRow title="Colours" detail="The panel's fill and its voice animation. Match theme uses the theme chosen in Appearance." stacked>
          <div role="group" aria-label="Colours" className="panel-presets">
            {COLOUR_PRESETS.map((preset) => (
              <button
                key={preset.id}
                type="button"
                aria-pressed={preset.id === pressed}
                disabled={off || saving}
                onClick={() => {
                  setDrafts(null);
                  if (preset.id === 'custom') {
                    setCustomOpen(true);
                    return;
                  }
                  setCustomOpen(false);
                  change({ panel_colors: preset.pair });
                }}
              >
                <Swatch pair={preset.pair ?? (preset.id === 'custom' ? pair : themePair(ownTheme))} />
                {preset.label}
              </button>
            ))}
          </div>
          {customOpen && (
            <div className="panel-custom">
              <label>
                Panel background
                <input type="text" spellCheck={false} value={fieldText('background')} disabled={off} onChange={(e) => colourField('background', e.target.value)} />
              </label>
              <label>
                Voice animation
                <input type="text" spellCheck={false} value={fieldText('wave')} disabled={off} onChange={(e) => colourField('wave', e.target.value)} />
              </label>
            </div>
          )}
        </SettingRow>
        <SettingRow title="Dismiss saved-audio reminders automatically" detail="Applies when audio is saved without transcription. Successful dictation and cancellation always hide immediately.">
          <ToggleSwitch label="Dismiss saved-audio reminders automatically" checked={shown.auto_dismiss} disabled={off || saving} onChange={(on) => change({ auto_dismiss: on })} />
        </SettingRow>
        <SettingRow title="Saved-audio reminder duration" detail="Between 0.3 and 60 seconds.">
          <input
            type="number"
            aria-label="Saved-audio reminder duration"
            min={300}
            max={60000}
            step={100}
            value={holdDraft ?? String(shown.completion_hold_ms)}
            disabled={off || saving || !shown.auto_dismiss}
            onChange={(e) => {
              setHoldDraft(e.target.value);
              const ms = Number(e.target.value);
              if (e.target.value.trim() !== '' && Number.isFinite(ms) && ms >= 300 && ms <= 60000) change({ completion_hold_ms: ms });
            }}
            onBlur={() => setHoldDraft(null)}
          />
          <span>ms</span>
        </SettingRow>
      </SettingsSection>
      <PreferencesLines />
      <SettingsSection title="What the panel tells you">
        {LEGEND.map(([state, label, meaning]) => (
          <SettingRow key={state} title={label} detail={meaning}>
            <span className={`panel-legend panel-legend-${state}`} aria-hidden="true" />
          </SettingRow>
        ))}
      </SettingsSection>
    </>
  );
}
