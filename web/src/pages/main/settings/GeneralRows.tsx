import { useState } from 'react';
import { PRODUCT_NAME } from '../../../bridge/product';
import { Segmented, SettingRow, SettingsSection, ToggleSwitch } from '../../../ui/Settings';
import { useSectionInputs } from './inputs';
import { PreferencesLines } from './PreferencesLines';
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
            detail="Unavailable on macOS: other apps do not expose restorable per-app session volumes. Recording sounds remain available."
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
          detail={`Starts ${PRODUCT_NAME} hidden in the menu bar when you sign in. Managed by System Settings → General → Login Items & Extensions; return here to refresh its status.`}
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
