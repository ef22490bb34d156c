// The microphone picker's state and what its controls show: the list as the capture service
// answers it, the error of the last request, and busy while a request runs (and until the first
// list). A selected device that is no longer plugged in stays selectable under its own label.
import { createStore, type Store } from '../core/store';
import { failureText } from '../core/link';
import type { MicrophoneList } from '../capture/microphones';

export const ACCESS_FAILED = 'Cannot access microphone settings.';
export const SYSTEM_DEFAULT = 'System default';
export const UNAVAILABLE_DEVICE = 'Selected microphone (unavailable)';
export const UNAVAILABLE_NOTICE = 'The selected microphone is unavailable. Reconnect it or choose another input before recording.';
export const BUILT_IN_LABEL = 'Skip Bluetooth headset microphones';
export const BUILT_IN_DETAIL =
  "With System default selected, records from the computer's own microphone while the system input is a Bluetooth headset. Opening a headset's microphone switches it to call mode, which sends about a second of silence before your words and lowers what you hear to call quality.";
export const BUILT_IN_DEFAULT_ONLY = ' Applies only when System default is selected.';

export type MicrophoneRequests = {
  list(): Promise<MicrophoneList>;
  choose(deviceId: string | null): Promise<MicrophoneList>;
  preferBuiltIn(enabled: boolean): Promise<MicrophoneList>;
};

export type PickerState = { list: MicrophoneList | null; error: string; busy: boolean };

export type PickerOption = { value: string; label: string };

// The select's options: the system default (value ""), the missing selected device, every device.
export function pickerOptions(list: MicrophoneList | null): PickerOption[] {
  const options: PickerOption[] = [{ value: '', label: SYSTEM_DEFAULT }];
  if (list === null) return options;
  if (selectedMissing(list) && list.selected_id !== null) options.push({ value: list.selected_id, label: UNAVAILABLE_DEVICE });
  for (const device of list.devices) options.push({ value: device.id, label: device.label });
  return options;
}

export function selectedMissing(list: MicrophoneList | null): boolean {
  return list !== null && list.selected_id !== null && !list.devices.some((d) => d.id === list.selected_id);
}

export function builtInDetail(list: MicrophoneList): string {
  return list.selected_id !== null ? BUILT_IN_DETAIL + BUILT_IN_DEFAULT_ONLY : BUILT_IN_DETAIL;
}

export class MicrophonePickerModel {
  private readonly state = createStore<PickerState>({ list: null, error: '', busy: true });
  private closed = false;

  constructor(private readonly requests: MicrophoneRequests) {}

  get store(): Store<PickerState> {
    return this.state;
  }

  // The first list and every list after the system reports a change of devices.
  async load(): Promise<void> {
    await this.run(() => this.requests.list(), false);
  }
  choose(deviceId: string | null): Promise<void> {
    return this.run(() => this.requests.choose(deviceId), true);
  }
  refresh(): Promise<void> {
    return this.run(() => this.requests.list(), true);
  }
  preferBuiltIn(enabled: boolean): Promise<void> {
    return this.run(() => this.requests.preferBuiltIn(enabled), true);
  }
  close(): void {
    this.closed = true;
  }

  private async run(request: () => Promise<MicrophoneList>, userAction: boolean): Promise<void> {
    if (userAction) this.update({ busy: true, error: '' });
    try {
      const list = await request();
      this.update({ list, error: '', busy: false });
    } catch (error) {
      this.update({ error: failureText(error) ?? ACCESS_FAILED, busy: false });
    }
  }

  private update(change: Partial<PickerState>): void {
    if (this.closed) return;
    this.state.set({ ...this.state.get(), ...change });
  }
}
