import { useState } from 'react';
import type { Preferences } from '../../../preferences/client';
import { AccessibilityCard } from '../../../guide/AccessibilityCard';
import { KeyChips } from '../../../shortcut/KeyChips';
import { DEFAULT_CANCEL_SHORTCUT, DEFAULT_RECORDING_SHORTCUT, FALLBACK_RECORDING_SHORTCUT, recordsWith, shortcutText } from '../../../shortcut/notation';
import { ShortcutCaptureDialog } from '../../../shortcut/ShortcutCaptureDialog';
import { Segmented, SettingRow, SettingsSection, ToggleSwitch } from '../../../ui/Settings';
import { PRODUCT_NAME } from '../../../bridge/product';
import { platformWords } from '../../../platform/words';
import { useSectionInputs } from './inputs';
import { PreferencesLines } from './PreferencesLines';

const { ctrl, alt, shift, meta } = platformWords.shortcutKeys;
const CHORD_NOTICE = `Use two modifiers, or ${ctrl}, ${alt}, ${shift} or ${meta} with a key. Modifier-only shortcuts need the keyboard hook; a PC keyboard sends no fn, so a recording shortcut with fn records with ${shortcutText(FALLBACK_RECORDING_SHORTCUT)}. Full chords keep working without the hook. Record and cancel need different combinations.`;

type ChordField = 'recording' | 'cancel';
const FIELDS: Record<ChordField, { title: string; does: string; other: ChordField; fallback: string }> = {
  recording: { title: 'record and stop', does: 'record and stop dictation', other: 'cancel', fallback: DEFAULT_RECORDING_SHORTCUT },
  cancel: { title: 'discard', does: 'discard dictation', other: 'recording', fallback: DEFAULT_CANCEL_SHORTCUT },
};

// "Shortcuts & pasting": the two chords, hold or toggle, where the text goes and the clipboard.
// Every change saves the whole preferences document with the one field changed.
export function ShortcutsSection() {
  const { preferences } = useSectionInputs();
  const [changing, setChanging] = useState<ChordField | null>(null);
  const p = preferences.value;
  if (p === null) return <p className={preferences.error ? 'settings-note alert' : 'settings-note'}>{preferences.error || 'Reading the shell’s shortcut settings…'}</p>;
  const save = (patch: Partial<Preferences>) => void preferences.save({ ...p, ...patch });
  const pasteInto = p.paste_into === 'start' ? 'start' : 'stop';
  const busy = preferences.busy;
  return (
    <>
      <SettingsSection title="Recording">
        <SettingRow title="Record and stop dictation" detail={p.toggle ? 'Press once to start, again to stop.' : `Hold to dictate. With ${platformWords.shortcutHook} active, release every key in the combination to stop.`}>
          <KeyChips chord={recordsWith(p.recording)} />
          <button type="button" disabled={busy} onClick={() => setChanging('recording')}>
            Change…
          </button>
        </SettingRow>
        <SettingRow title="Discard dictation" detail="Throws the current dictation away: no transcript, and the audio recorded so far is deleted. Use Stop to keep it.">
          <KeyChips chord={p.cancel} />
          <button type="button" disabled={busy} onClick={() => setChanging('cancel')}>
            Change…
          </button>
        </SettingRow>
        <SettingRow
          title="How the shortcut behaves"
          detail={p.toggle ? 'Toggle: one press starts recording, the next stops it. Nothing has to stay held down.' : 'Hold: recording lasts exactly as long as you hold the keys, like a push-to-talk button.'}
        >
          <Segmented
            label="How the shortcut behaves"
            options={[
              { id: 'hold', label: 'Hold to dictate' },
              { id: 'toggle', label: 'Press to start and stop' },
            ]}
            value={p.toggle ? 'toggle' : 'hold'}
            disabled={busy}
            onChange={(id) => save({ toggle: id === 'toggle' })}
          />
        </SettingRow>
        <SettingRow
          title="Where the text goes"
          detail={
            pasteInto === 'start'
              ? `Into the window you started dictating in, even if you have moved on by the time you stop. ${PRODUCT_NAME} brings it back to the front to paste.`
              : 'Into the window in front of you when you stop, so you can start anywhere, go to where the text belongs and stop there. Command mode always works where you selected the text.'
          }
        >
          <Segmented
            label="Where the text goes"
            options={[
              { id: 'stop', label: 'Where I stop' },
              { id: 'start', label: 'Where I started' },
            ]}
            value={pasteInto}
            disabled={busy}
            onChange={(id) => save({ paste_into: id === 'start' ? 'start' : 'stop' })}
          />
        </SettingRow>
        <SettingRow
          title="Preserve clipboard after dictation"
          detail={
            p.private_clipboard
              ? 'Restore your previous clipboard after an observed paste. Restoration does not prevent other apps from reading dictation while it is on the clipboard; a failed or unobserved paste leaves it available for manual paste.'
              : `Restore your previous clipboard once the paste has read the dictation, so a clipboard history such as CopyQ lists your copy first and dictation second. Preservation is best effort: if the clipboard cannot be restored, dictation stays available on the clipboard or in ${PRODUCT_NAME} history.`
          }
        >
          <ToggleSwitch label="Preserve clipboard after dictation" checked={p.preserve_clipboard === true} disabled={busy} onChange={(on) => save({ preserve_clipboard: on })} />
        </SettingRow>
        <SettingRow
          title="Private clipboard delivery"
          detail={`Ask compatible clipboard managers not to retain automatic dictation, using confidential and temporary-content markers. These are requests, not access controls: managers such as CopyQ may ignore them, and cross-device sync is not guaranteed to be blocked. Explicit Copy and ${PRODUCT_NAME} history are unchanged.`}
        >
          <ToggleSwitch label="Private clipboard delivery" checked={p.private_clipboard === true} disabled={busy} onChange={(on) => save({ private_clipboard: on })} />
        </SettingRow>
      </SettingsSection>
      <p className="settings-note">{CHORD_NOTICE}</p>
      <AccessibilityCard />
      <PreferencesLines />
      {changing !== null && (
        <ShortcutCaptureDialog
          title={FIELDS[changing].title}
          current={changing === 'recording' ? recordsWith(p.recording) : p.cancel}
          other={{ chord: p[FIELDS[changing].other], label: FIELDS[FIELDS[changing].other].does }}
          onCommit={(chord) => {
            setChanging(null);
            save({ [changing]: chord });
          }}
          onReset={() => {
            setChanging(null);
            save({ [changing]: FIELDS[changing].fallback });
          }}
          onCancel={() => setChanging(null)}
        />
      )}
    </>
  );
}
