import { useContext, useState } from 'react';
import { PRODUCT_NAME } from '../../../bridge/product';
import { pageCatalog } from '../../../catalog/catalog';
import { platformWords } from '../../../platform/words';
import {
  cleanupEntries,
  cleanupKeyDetail,
  cleanupSelection,
  cleanupSetting,
  cleanupValue,
  languageNote,
  outputEntries,
  outputSetting,
  outputValue,
  presetLabel,
} from '../../../general-settings/model';
import { CLEANUP_CHOICES_FAILED, useCleanupChoices } from '../../../home/TranscriptReader';
import { SettingsContext } from './SettingsWindow';
import { Segmented, SettingRow, SettingsSection, ToggleSwitch } from '../../../ui/Settings';
import { useSectionInputs } from './inputs';
import { AlertLine, PreferencesLines } from './PreferencesLines';
import { useSystemOptions } from './system-options';

// The group "Sound" of "Microphone & sound".
export function SoundRows() {
  const { value, error, saving, options } = useSystemOptions();
  return (
    <SettingsSection title="Sound" note={error === '' ? undefined : error} noteTone="alert">
      {value !== null && (
        <>
          <SettingRow title="Dictation and notification sounds" detail="Plays a short cue when recording starts and stops.">
            <ToggleSwitch label="Dictation and notification sounds" checked={value.sounds === true} disabled={saving} onChange={(on) => void options.set('sounds', on)} />
          </SettingRow>
          <SettingRow
            title="Reduce other audio while dictating"
            detail={`Unavailable on ${platformWords.systemName}: other apps do not expose restorable per-app session volumes. Recording sounds remain available.`}
          >
            <ToggleSwitch label="Reduce other audio while dictating" checked={false} disabled />
          </SettingRow>
        </>
      )}
    </SettingsSection>
  );
}

// The groups "Motion" and "Application" of "General".
export function MotionAndApplicationRows() {
  const { preferences, quit, rerunGuide } = useSectionInputs();
  const { value, error, saving, options } = useSystemOptions();
  const [guideError, setGuideError] = useState('');
  const p = preferences.value;
  return (
    <>
      <SettingsSection title="Motion">
        <SettingRow
          title="Animations"
          detail={
            p === null
              ? 'Follows your system’s reduced-motion setting.'
              : 'Reduced stops decoration and keeps progress indicators moving in small steps, in this window and in the floating panel. It does not follow the system animation setting.'
          }
        >
          {p !== null && (
            <Segmented
              label="Animations"
              options={[
                { id: 'full', label: 'Full' },
                { id: 'reduced', label: 'Reduced' },
              ]}
              value={p.reduced_motion ? 'reduced' : 'full'}
              disabled={preferences.busy}
              onChange={(id) => void preferences.save({ ...p, reduced_motion: id === 'reduced' })}
            />
          )}
        </SettingRow>
      </SettingsSection>
      <PreferencesLines />
      <SettingsSection title="Application" note={error !== '' ? error : guideError !== '' ? guideError : undefined} noteTone="alert">
        <SettingRow
          title={`Closing the window keeps ${PRODUCT_NAME} running`}
          detail={`Closing or minimising hides the window; the session stays alive and the global shortcut keeps working. Use Quit below, or the tray menu, to stop ${PRODUCT_NAME} completely.`}
        >
          <ToggleSwitch label={`Closing the window keeps ${PRODUCT_NAME} running`} checked disabled />
        </SettingRow>
        <SettingRow
          title={`Launch ${PRODUCT_NAME} at login`}
          detail={`Starts ${PRODUCT_NAME} hidden in ${platformWords.trayPlace} when you sign in. Managed by ${platformWords.loginItemPlace}; return here to refresh its status.`}
        >
          <ToggleSwitch
            label={`Launch ${PRODUCT_NAME} at login`}
            checked={value?.launch_at_login === true}
            disabled={value === null || saving}
            onChange={(on) => void options.set('launch_at_login', on)}
          />
        </SettingRow>
        <SettingRow
          title="Run the setup guide again"
          detail="Reopens the first-run walkthrough: language, model or key, the shortcut, and one live dictation. Nothing already configured is reset."
        >
          <button
            type="button"
            onClick={() => {
              setGuideError('');
              rerunGuide().catch(() => setGuideError('The setup guide could not be reopened.'));
            }}
          >
            Run setup guide
          </button>
        </SettingRow>
        <SettingRow title={`Quit ${PRODUCT_NAME}`} detail="Drains any recording in progress and saves it before exiting. The tray menu does the same thing.">
          <button type="button" onClick={quit}>
            Quit {PRODUCT_NAME}
          </button>
        </SettingRow>
      </SettingsSection>
    </>
  );
}

// The groups "Language" and "Transcript cleanup" of "General": they edit the transcription settings
// and save each change at once; all disabled while a dictation runs.
export function LanguageAndCleanupRows() {
  const api = useContext(SettingsContext);
  const { settings, saveSettings, capability, disabled } = useSectionInputs();
  const { choices, failed } = useCleanupChoices();
  const [error, setError] = useState('');
  const t = settings.transcription;
  const note = languageNote(pageCatalog, t.selection, capability);
  const save = (patch: Record<string, unknown>, ui?: string) => {
    setError('');
    void saveSettings({ ui_language: ui ?? settings.ui_language, transcription: { ...t, ...patch } }).then((sentence) => sentence !== null && setError(sentence));
  };
  const current = cleanupSelection(t.cleanup);
  const entries = cleanupEntries(choices, current);
  const keyRow = cleanupKeyDetail(choices, current);
  return (
    <>
      <SettingsSection title="Language" note={note?.text} noteTone={note?.alert ? 'alert' : ''}>
        <SettingRow title="Speech language" detail={`You dictate in ${presetLabel(pageCatalog, String(t.input_language ?? 'en'))}. Chosen with the speech model, which has to understand it.`}>
          <button type="button" disabled={disabled} onClick={() => api?.openSection('engine')}>
            Change in Speech engine
          </button>
        </SettingRow>
        <SettingRow
          title="Output"
          detail="Preserve keeps the spoken language. Translation is available only when the selected adapter supports it; changing the speech language restores Preserve."
        >
          <select aria-label="Output" value={outputValue(t.output_language)} disabled={disabled} onChange={(e) => save({ output_language: outputSetting(e.target.value as 'preserve' | 'en' | 'he') })}>
            {outputEntries(pageCatalog, t.selection).map((o) => (
              <option key={o.id} value={o.id} disabled={o.disabled}>
                {o.label}
              </option>
            ))}
          </select>
        </SettingRow>
        <SettingRow title="Interface language" detail="Sets the direction of the interface. Interface text is not translated yet, so the labels stay in English while the layout mirrors.">
          <Segmented
            label="Interface language"
            options={[
              { id: 'en', label: 'English' },
              { id: 'he', label: 'עברית' },
            ]}
            value={settings.ui_language === 'he' ? 'he' : 'en'}
            disabled={disabled}
            onChange={(id) => save({}, id)}
          />
        </SettingRow>
      </SettingsSection>
      <SettingsSection title="Transcript cleanup" note={failed ? CLEANUP_CHOICES_FAILED : undefined}>
        <SettingRow
          title="Cleanup pass"
          detail="Adjusts punctuation, capitalization and spacing while keeping every word and language. The raw transcript is always kept separately, and cleanup runs only when you ask for it on a transcript."
        >
          <select
            aria-label="Cleanup model"
            value={cleanupValue(current)}
            disabled={disabled}
            onChange={(e) => {
              const entry = entries.find((x) => x.value === e.target.value);
              if (entry !== undefined) save({ cleanup: cleanupSetting(entry) });
            }}
          >
            {entries.map((e) => (
              <option key={e.value} value={e.value}>
                {e.label}
              </option>
            ))}
          </select>
        </SettingRow>
        <SettingRow title="Provider key" detail={keyRow.detail}>
          <button type="button" disabled={disabled} onClick={() => api?.openKeys(current?.provider ?? null)}>
            {keyRow.action}
          </button>
        </SettingRow>
      </SettingsSection>
      <AlertLine text={error} />
    </>
  );
}

// "General": language and cleanup, motion, and the application rows.
export function GeneralSection() {
  return (
    <>
      <LanguageAndCleanupRows />
      <MotionAndApplicationRows />
    </>
  );
}
