// The recording device and the built-in microphone switch, over the microphone commands.
import { useEffect, useState } from 'react';
import { chooseMicrophone, listMicrophones, preferBuiltInMicrophone } from '../capture/microphones';
import { SettingRow, ToggleSwitch } from '../ui/Settings';
import { useStore } from '../ui/use-store';
import './microphone-picker.css';
import {
  BUILT_IN_LABEL,
  builtInDetail,
  MicrophonePickerModel,
  pickerOptions,
  selectedMissing,
  UNAVAILABLE_NOTICE,
  type MicrophoneRequests,
} from './microphone-picker-model';

const DEFAULT_REQUESTS: MicrophoneRequests = {
  list: () => listMicrophones(),
  choose: (deviceId) => chooseMicrophone(deviceId),
  preferBuiltIn: (enabled) => preferBuiltInMicrophone(enabled),
};

export function MicrophonePicker({ disabled = false, requests = DEFAULT_REQUESTS }: { disabled?: boolean; requests?: MicrophoneRequests }) {
  const [model] = useState(() => new MicrophonePickerModel(requests));
  useEffect(() => {
    void model.load();
    const devices = navigator.mediaDevices;
    const changed = () => void model.load();
    devices?.addEventListener('devicechange', changed);
    return () => {
      devices?.removeEventListener('devicechange', changed);
      model.close();
    };
  }, [model]);
  const { list, error, busy } = useStore(model.store);
  const off = busy || disabled;
  return (
    <div className="settings-card microphone-picker">
      <SettingRow
        title="Microphone device"
        detail="Used for your next recording. System default follows your operating system input. Stop recording before changing it."
      >
        <div className="microphone-device">
          <select
            aria-label="Microphone device"
            disabled={off}
            value={list?.selected_id ?? ''}
            onChange={(e) => void model.choose(e.target.value === '' ? null : e.target.value)}
          >
            {pickerOptions(list).map((o) => (
              <option key={`${o.value}:${o.label}`} value={o.value}>
                {o.label}
              </option>
            ))}
          </select>
          <button type="button" disabled={off} onClick={() => void model.refresh()}>
            Refresh microphones
          </button>
        </div>
      </SettingRow>
      {list !== null && typeof list.prefer_built_in === 'boolean' && (
        <SettingRow title={BUILT_IN_LABEL} detail={builtInDetail(list)}>
          <ToggleSwitch label={BUILT_IN_LABEL} disabled={off} checked={list.prefer_built_in} onChange={(on) => void model.preferBuiltIn(on)} />
        </SettingRow>
      )}
      {selectedMissing(list) && (
        <p role="status" className="microphone-notice">
          {UNAVAILABLE_NOTICE}
        </p>
      )}
      {error !== '' && (
        <p role="alert" className="microphone-notice alert">
          {error}
        </p>
      )}
    </div>
  );
}
