// The microphone commands; each answers the microphone list, read here before use.
import { isRecord } from '../bridge/api';
import { nativeLink, type NativeLink } from '../core/link';

export interface MicrophoneList {
  devices: { id: string; label: string }[];
  selected_id: string | null;
  prefer_built_in: boolean;
}

function readMicrophones(value: unknown): MicrophoneList {
  const invalid = new Error('Invalid microphone list.');
  if (!isRecord(value) || !Array.isArray(value.devices)) throw invalid;
  const devices = value.devices.map((d) => {
    if (!isRecord(d) || typeof d.id !== 'string' || typeof d.label !== 'string') throw invalid;
    return { id: d.id, label: d.label };
  });
  const { selected_id, prefer_built_in } = value;
  if ((selected_id !== null && typeof selected_id !== 'string') || typeof prefer_built_in !== 'boolean') throw invalid;
  return { devices, selected_id, prefer_built_in };
}

export async function listMicrophones(link: NativeLink = nativeLink): Promise<MicrophoneList> {
  return readMicrophones(await link.invoke('list_microphones', {}));
}

export async function chooseMicrophone(deviceId: string | null, link: NativeLink = nativeLink): Promise<MicrophoneList> {
  return readMicrophones(await link.invoke('select_microphone', { deviceId }));
}

export async function preferBuiltInMicrophone(enabled: boolean, link: NativeLink = nativeLink): Promise<MicrophoneList> {
  return readMicrophones(await link.invoke('microphone_prefer_built_in', { enabled }));
}
