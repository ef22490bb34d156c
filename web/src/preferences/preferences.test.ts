import { describe, expect, it } from 'vitest';
import type { MicrophoneList } from '../capture/microphones';
import type { Preferences } from './client';
import { DesktopPreferences, READ_FAILED, SAVE_FAILED, SAVED } from './desktop-preferences';
import {
  ACCESS_FAILED,
  BUILT_IN_DEFAULT_ONLY,
  builtInDetail,
  MicrophonePickerModel,
  pickerOptions,
  selectedMissing,
  UNAVAILABLE_DEVICE,
} from './microphone-picker-model';
import { applyReducedMotion } from './reduced-motion';

const stored: Preferences = {
  recording: 'Fn',
  cancel: 'Ctrl+Shift+F10',
  toggle: false,
  paste_into: 'stop',
  preserve_clipboard: false,
  private_clipboard: false,
  visibility: 'recording',
  placement: 'bottom',
  position: null,
  scale: 1,
  reduced_motion: false,
  completion_hold_ms: 1200,
  auto_dismiss: true,
  panel_colors: null,
};

describe('DesktopPreferences', () => {
  it('saves, and after a failed save shows the error and the re-read preferences', async () => {
    let inForce = stored;
    let refuse: unknown = null;
    const model = new DesktopPreferences({
      get: async () => inForce,
      save: async (p) => {
        if (refuse !== null) throw refuse;
        inForce = p;
      },
    });
    await model.reload();
    expect(model.store.get().value).toEqual(stored);
    const toggled = { ...stored, toggle: true };
    expect(await model.save(toggled)).toBe(true);
    expect(model.store.get()).toEqual({ value: toggled, error: '', status: SAVED, busy: false });

    refuse = 'Shortcut is already in use. Previous settings retained.';
    expect(await model.save({ ...toggled, recording: 'Ctrl+Alt+D' })).toBe(false);
    expect(model.store.get()).toEqual({ value: toggled, error: refuse, status: '', busy: false });

    refuse = { not: 'a sentence' };
    expect(await model.save({ ...toggled, recording: 'Ctrl+Alt+E' })).toBe(false);
    expect(model.store.get().error).toBe(SAVE_FAILED);
  });

  it('a failed read has its own sentence, and a closed model is left alone', async () => {
    const model = new DesktopPreferences({ get: async () => Promise.reject(new Error('gone')), save: async () => undefined });
    await model.reload();
    expect(model.store.get().error).toBe('gone');
    const silent = new DesktopPreferences({ get: async () => Promise.reject(42), save: async () => undefined });
    await silent.reload();
    expect(silent.store.get().error).toBe(READ_FAILED);
    silent.close();
    await silent.save(stored);
    expect(silent.store.get().status).toBe('');
  });
});

describe('MicrophonePicker', () => {
  const desk = { id: 'desk', label: 'Desk' };
  const list = (selected: string | null, devices = [desk]): MicrophoneList => ({ devices, selected_id: selected, prefer_built_in: false });

  it('keeps an unplugged selected device selectable under its own label', () => {
    expect(pickerOptions(list('usb-1'))).toEqual([
      { value: '', label: 'System default' },
      { value: 'usb-1', label: UNAVAILABLE_DEVICE },
      { value: 'desk', label: 'Desk' },
    ]);
    expect(selectedMissing(list('usb-1'))).toBe(true);
    expect(selectedMissing(list('desk'))).toBe(false);
    expect(selectedMissing(list(null))).toBe(false);
    expect(builtInDetail(list('desk')).endsWith(BUILT_IN_DEFAULT_ONLY)).toBe(true);
    expect(builtInDetail(list(null)).endsWith(BUILT_IN_DEFAULT_ONLY)).toBe(false);
  });

  it('is busy until the first list, and shows the native refusal', async () => {
    const model = new MicrophonePickerModel({
      list: async () => list(null),
      choose: async () => Promise.reject('Stop recording before changing the microphone.'),
      preferBuiltIn: async () => Promise.reject(7),
    });
    expect(model.store.get().busy).toBe(true);
    await model.load();
    expect(model.store.get()).toEqual({ list: list(null), error: '', busy: false });
    await model.choose('desk');
    expect(model.store.get()).toEqual({ list: list(null), error: 'Stop recording before changing the microphone.', busy: false });
    await model.preferBuiltIn(true);
    expect(model.store.get().error).toBe(ACCESS_FAILED);
  });
});

describe('ReducedMotion', () => {
  it('marks the root only once preferences are loaded', () => {
    const seen: string[] = [];
    const root = { setAttribute: (name: string, value: string) => seen.push(`${name}=${value}`) };
    applyReducedMotion(root, null);
    applyReducedMotion(root, { ...stored, reduced_motion: true });
    applyReducedMotion(root, stored);
    expect(seen).toEqual(['data-motion=reduced', 'data-motion=full']);
  });
});
