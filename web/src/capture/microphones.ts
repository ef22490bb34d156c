// The microphone commands; each answers the microphone list, read by the bridge before use.
import type { MicrophoneList } from '../bridge/ipc.generated';
import { nativeLink, type NativeLink } from '../core/link';

export type { MicrophoneList };

export function listMicrophones(link: NativeLink = nativeLink): Promise<MicrophoneList> {
  return link.invoke('list_microphones', {});
}

export function chooseMicrophone(deviceId: string | null, link: NativeLink = nativeLink): Promise<MicrophoneList> {
  return link.invoke('select_microphone', { deviceId });
}

export function preferBuiltInMicrophone(enabled: boolean, link: NativeLink = nativeLink): Promise<MicrophoneList> {
  return link.invoke('microphone_prefer_built_in', { enabled });
}
