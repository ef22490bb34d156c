import { useState } from 'react';
import type { Preferences } from '../bridge/ipc.generated';
import { Segmented } from '../ui/Settings';
import { KeyChips } from '../shortcut/KeyChips';
import { DEFAULT_CANCEL_SHORTCUT, DEFAULT_RECORDING_SHORTCUT, NEEDS_MODIFIERS, recordsWith, shortcutText } from '../shortcut/notation';
import { ShortcutCaptureDialog } from '../shortcut/ShortcutCaptureDialog';
import type { NativeLink } from '../core/link';

type Role = 'recording' | 'cancel';

const ROLES: Record<Role, { title: string; otherLabel: string; fallback: string }> = {
  recording: { title: 'record and stop', otherLabel: 'cancel and keep audio', fallback: DEFAULT_RECORDING_SHORTCUT },
  cancel: { title: 'cancel', otherLabel: 'record and stop dictation', fallback: DEFAULT_CANCEL_SHORTCUT },
};

export function ShortcutStep({
  preferences,
  busy,
  save,
  link,
}: {
  preferences: Preferences;
  busy: boolean;
  save: (next: Preferences) => void;
  link?: NativeLink;
}) {
  const [capturing, setCapturing] = useState<Role | null>(null);
  const p = preferences;
  const close = () => setCapturing(null);
  const recording = recordsWith(p.recording);
  const store = (role: Role, chord: string) => {
    close();
    save({ ...p, [role]: chord });
  };
  return (
    <>
      <p>{`Hold ${shortcutText(recording)} to record from another app, then release to transcribe and paste. Without the desktop’s XTest keyboard, paste the copied text manually.`}</p>
      <section className="guide-card" aria-label="Record and stop">
        <h3>Record and stop</h3>
        <p className="guide-muted">
          {p.toggle ? 'Press once to start, once more to stop.' : 'Hold it while you talk, let go when you are done. With the native keyboard hook, every key must be released.'}
        </p>
        <div className="guide-actions">
          <KeyChips chord={recording} />
          <button type="button" disabled={busy} onClick={() => setCapturing('recording')}>
            Change…
          </button>
        </div>
        <div className="guide-actions">
          <span>Shortcut mode</span>
          <Segmented
            label="Shortcut mode"
            options={[
              { id: 'hold', label: 'Hold to dictate' },
              { id: 'toggle', label: 'Press to start and stop' },
            ]}
            value={p.toggle ? 'toggle' : 'hold'}
            disabled={busy}
            onChange={(id) => save({ ...p, toggle: id === 'toggle' })}
          />
        </div>
      </section>
      <section className="guide-card" aria-label="Cancel">
        <h3>Cancel</h3>
        <p className="guide-muted">Stops the current dictation without transcribing it. Nothing is typed anywhere.</p>
        <div className="guide-actions">
          <KeyChips chord={p.cancel} />
          <button type="button" disabled={busy} onClick={() => setCapturing('cancel')}>
            Change…
          </button>
        </div>
      </section>
      <section className="guide-card" aria-label="While you dictate">
        <h3>While you dictate</h3>
        <p className="guide-muted">
          A small panel appears with your microphone level and the current stage, so you can see what is happening without leaving the app you are typing
          into. Turn it off, move it or shrink it in Settings → Floating panel.
        </p>
      </section>
      <p className="guide-muted">{`${NEEDS_MODIFIERS} Record and cancel must differ. Dictation modes can have their own shortcuts in Settings → Modes.`}</p>
      {capturing !== null && (
        <ShortcutCaptureDialog
          title={ROLES[capturing].title}
          current={capturing === 'recording' ? recording : p.cancel}
          other={{ chord: capturing === 'recording' ? p.cancel : p.recording, label: ROLES[capturing].otherLabel }}
          onCommit={(chord) => store(capturing, chord)}
          onCancel={close}
          onReset={() => store(capturing, ROLES[capturing].fallback)}
          {...(link === undefined ? {} : { link })}
        />
      )}
    </>
  );
}
