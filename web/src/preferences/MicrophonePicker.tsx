// The recording device and the built-in microphone switch, over the microphone commands.
import { useEffect, useState } from 'react';
import { chooseMicrophone, listMicrophones, preferBuiltInMicrophone } from '../capture/microphones';
import { useStore } from '../ui/use-store';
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
    <div className="microphone-picker">
      <div className="settings-row">
        <div>
          <div className="settings-row-title">Microphone device</div>
          <div className="settings-row-detail">
            Used for your next recording. System default follows your operating system input. Stop recording before changing it.
          </div>
        </div>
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
      {list !== null && typeof list.prefer_built_in === 'boolean' && (
        <div className="settings-row">
          <div>
            <div className="settings-row-title">{BUILT_IN_LABEL}</div>
            <div className="settings-row-detail">{builtInDetail(list)}</div>
          </div>
          <input
            type="checkbox"
            role="switch"
            aria-label={BUILT_IN_LABEL}
            disabled={off}
            checked={list.prefer_built_in}
            onChange={(e) => void model.preferBuiltIn(e.target.checked)}
          />
        </div>
      )}
      {selectedMissing(list) && <div role="status">{UNAVAILABLE_NOTICE}</div>}
      {error !== '' && <div role="alert">{error}</div>}
    </div>
  );
}
