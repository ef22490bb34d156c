import { useCallback, useEffect, useState } from 'react';
import { isRecord } from '../bridge/api';
import { PRODUCT_NAME } from '../bridge/product';
import { nativeLink, type NativeLink } from '../core/link';
import { platformWords } from '../platform/words';
import { FALLBACK_RECORDING_SHORTCUT, shortcutText } from '../shortcut/notation';

// `trusted`: the XTest keyboard is there, so paste can be sent; `tap_active`: the key hook runs.
// X11 has no globe-key setting, so `globe_action` is never read.
interface AccessStatus {
  trusted: boolean;
  tap_active: boolean;
}

function readStatus(value: unknown): AccessStatus | null {
  if (!isRecord(value)) return null;
  return {
    trusted: value.trusted === true,
    tap_active: value.tap_active === true,
  };
}

const CHECK_FAILED = 'Could not check Accessibility. Recording with the button remains available.';
const { shortcutHook, pasteKeyboard, accessibilityBus } = platformWords;
const FALLBACK = shortcutText(FALLBACK_RECORDING_SHORTCUT);

// Whether the keyboard hook can hear the shortcut and paste can be sent, checked on creation, on
// window focus and every 1.5 s while shown. There is nothing to grant or open on this desktop, so
// the card only tells and re-checks.
export function AccessibilityCard({ link = nativeLink }: { link?: NativeLink }) {
  const [status, setStatus] = useState<AccessStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  const check = useCallback(async () => {
    setError(null);
    try {
      const read = readStatus(await link.invoke('accessibility_status', {}));
      if (read === null) throw new Error('invalid');
      setStatus(read);
    } catch {
      setError(CHECK_FAILED);
    }
  }, [link]);
  useEffect(() => {
    void check();
    const timer = window.setInterval(() => void check(), 1500);
    const focus = () => void check();
    window.addEventListener('focus', focus);
    return () => {
      window.clearInterval(timer);
      window.removeEventListener('focus', focus);
    };
  }, [check]);

  const line =
    status?.tap_active === true
      ? 'The keyboard hook is active. The shortcut is listening.'
      : status?.trusted === true
        ? `Paste is available, but ${shortcutHook} is not ready. Re-check or relaunch ${PRODUCT_NAME}.`
        : `Neither ${shortcutHook} nor ${pasteKeyboard} is available. Use ${FALLBACK} to record while your recording shortcut has fn or only modifiers, or choose a full chord.`;
  return (
    <section className="guide-card" aria-label="Accessibility for dictation and paste">
      <h3>Accessibility for dictation and paste</h3>
      <p>
        {`There is no permission to grant on this desktop. ${PRODUCT_NAME} hears its shortcut through ${shortcutHook}, pastes through ${pasteKeyboard} and reads selected text through ${accessibilityBus}. Without the XTest keyboard, completed text stays on the clipboard and in history. Microphone recording works independently.`}
      </p>
      {status !== null && <p role="status">{line}</p>}
      <p className="guide-muted">{`If the top row controls media, hold Fn too when using ${FALLBACK} to send the F9 key.`}</p>
      <div className="guide-actions">
        <button type="button" onClick={() => void check()}>
          Re-check access
        </button>
      </div>
      {error !== null && <p role="alert" className="guide-alert">{error}</p>}
    </section>
  );
}
