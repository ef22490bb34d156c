import { useCallback, useEffect, useState } from 'react';
import { isRecord } from '../bridge/api';
import { PRODUCT_NAME } from '../bridge/product';
import { nativeLink, type NativeLink } from '../core/link';

interface AccessStatus {
  trusted: boolean;
  tap_active: boolean;
  globe_action: number | null;
}

function readStatus(value: unknown): AccessStatus | null {
  if (!isRecord(value)) return null;
  return {
    trusted: value.trusted === true,
    tap_active: value.tap_active === true,
    globe_action: typeof value.globe_action === 'number' ? value.globe_action : null,
  };
}

const CHECK_FAILED = 'Could not check Accessibility. Recording with the button remains available.';
const OPEN_FAILED = `Open System Settings → Privacy & Security → Accessibility and enable ${PRODUCT_NAME}.`;

// Whether the keyboard hook can hear the shortcut, checked on creation, on window focus and every
// 1.5 s while shown.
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
      ? 'Accessibility enabled. The fn shortcut is listening.'
      : status?.trusted === true
        ? `Accessibility is enabled, but the keyboard hook is not ready. Re-check or relaunch ${PRODUCT_NAME}.`
        : 'The fn shortcut is unavailable without Accessibility. Use ⌃+⇧+F9 to record while your recording shortcut needs this permission, or choose a full chord.';
  return (
    <section className="guide-card" aria-label="Accessibility for dictation and paste">
      <h3>Accessibility for dictation and paste</h3>
      <p>
        {`Allow ${PRODUCT_NAME} in System Settings → Privacy & Security → Accessibility to hold fn to dictate. This permission also enables automatic paste and selected-text context. Without it, completed text stays on the clipboard and in history. Microphone recording works independently.`}
      </p>
      {status !== null && <p role="status">{line}</p>}
      <p className="guide-muted">If the top row controls media, hold fn too when using ⌃+⇧+F9 to send the F9 key.</p>
      <div className="guide-actions">
        <button
          type="button"
          onClick={() => {
            link.invoke('accessibility_open', {}).then(
              () => void check(),
              () => setError(OPEN_FAILED),
            );
          }}
        >
          Open Accessibility settings
        </button>
        <button type="button" onClick={() => void check()}>
          Re-check access
        </button>
      </div>
      {/* Only where the system has a globe-key action; X11 has none. */}
      {status !== null && status.globe_action !== null && (
        <>
          <p className="guide-muted">
            {`In System Settings → Keyboard, set “Press 🌐 key to” to “Do Nothing”. Quick fn taps can otherwise open the language switcher even while ${PRODUCT_NAME} records. This matters especially in “Press to start and stop” mode. ${PRODUCT_NAME} does not change this setting for you.`}
          </p>
          {status.globe_action === 0 && <p className="guide-muted">The Globe-key action is currently set to Do Nothing.</p>}
        </>
      )}
      {error !== null && <p role="alert" className="guide-alert">{error}</p>}
    </section>
  );
}
