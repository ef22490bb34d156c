import { useEffect, useId, useRef, useState } from 'react';
import { nativeLink, type NativeLink } from '../core/link';
import { CAPTURE_START, captureFn, captureKeyDown, captureKeyUp, waitingForKey, type CaptureEffect, type CaptureState, type OtherShortcut } from './capture';
import { chordTokens, NO_FN_KEY, shortcutText } from './notation';
import './shortcut.css';

export interface ShortcutCaptureDialogProps {
  // What the shortcut does, as in "Set the {title} shortcut".
  title: string;
  current: string;
  other: OtherShortcut;
  onCommit: (chord: string) => void;
  onCancel: () => void;
  onReset: () => void;
  link?: NativeLink;
}

export const CAPTURE_UNAVAILABLE = 'Could not enable shortcut capture. Close this dialog and try again.';

// Records a new chord. While open it owns the keyboard: key presses are swallowed in the capture
// phase, the native side reports fn (which a page cannot see, from the rare keyboard that sends
// it) and holds the global shortcuts off, and leaving the window cancels. There is no "Use fn"
// button: a PC keyboard sends no fn, and "Reset to default" already stores the fn default, which
// records with the fallback hotkey.
export function ShortcutCaptureDialog({ title, current, other, onCommit, onCancel, onReset, link = nativeLink }: ShortcutCaptureDialogProps) {
  const [state, setState] = useState<CaptureState>(CAPTURE_START);
  const [failed, setFailed] = useState(false);
  const titleId = useId();
  const live = useRef(state);
  const callbacks = useRef({ onCommit, onCancel, other });
  callbacks.current = { onCommit, onCancel, other };

  useEffect(() => {
    let open = true;
    const act = ([next, effect]: [CaptureState, CaptureEffect]) => {
      live.current = next;
      setState(next);
      if (effect.kind === 'commit') callbacks.current.onCommit(effect.chord);
      else if (effect.kind === 'cancel') callbacks.current.onCancel();
    };
    let unlisten: (() => void) | null = null;
    void link
      .listen('quillo-fn-capture', (payload) => {
        if (open) act(captureFn(live.current, payload, callbacks.current.other));
      })
      .then((end) => {
        if (!open) {
          end();
          return;
        }
        unlisten = end;
        link.invoke('shortcut_capture', { active: true }).catch(() => {
          if (open) setFailed(true);
        });
      })
      .catch(() => {
        if (open) setFailed(true);
      });
    const down = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopImmediatePropagation();
      act(captureKeyDown(live.current, event, callbacks.current.other));
    };
    const up = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopImmediatePropagation();
      act(captureKeyUp(live.current, event));
    };
    const blur = () => callbacks.current.onCancel();
    window.addEventListener('keydown', down, true);
    window.addEventListener('keyup', up, true);
    window.addEventListener('blur', blur);
    return () => {
      open = false;
      window.removeEventListener('keydown', down, true);
      window.removeEventListener('keyup', up, true);
      window.removeEventListener('blur', blur);
      unlisten?.();
      link.invoke('shortcut_capture', { active: false }).catch(() => {});
    };
  }, [link]);

  const tokens = chordTokens(state.shown);
  return (
    <div className="ui-backdrop">
      <div role="dialog" aria-modal="true" aria-labelledby={titleId} className="ui-dialog capture-dialog">
        <div className="ui-dialog-head">
          <h2 id={titleId}>{`Set the ${title} shortcut`}</h2>
        </div>
        <div className="ui-dialog-body">
          <p>Press the keys you want to use.</p>
          <p className="capture-muted">{`Release to save. Currently ${shortcutText(current)}.`}</p>
          <p className="capture-muted">{NO_FN_KEY}</p>
          <div className="capture-slot" aria-live="polite">
            {tokens.length === 0 ? (
              'Waiting for a combination…'
            ) : (
              <>
                {tokens.map((t, i) => (
                  <span key={i}>
                    {i > 0 && '+'}
                    <kbd>{t}</kbd>
                  </span>
                ))}
                {waitingForKey(state) && ' + waiting for a key…'}
              </>
            )}
          </div>
          {state.message !== null && <p role="alert" className="capture-alert">{state.message}</p>}
          {failed && <p role="alert" className="capture-alert">{CAPTURE_UNAVAILABLE}</p>}
          <div className="capture-actions">
            <button type="button" onClick={onCancel}>
              Cancel
            </button>
            <button type="button" onClick={onReset}>
              Reset to default
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
