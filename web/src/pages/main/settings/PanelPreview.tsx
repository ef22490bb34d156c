import { useEffect, useRef, useState } from 'react';
import { Demonstration, DEMO_TICK_MS, PREFERENCES_EVENT, previewMessage, THEME_EVENT, type PreviewMessage } from '../../../panel-settings/model';
import type { Preferences } from '../../../preferences/client';
import type { PanelTheme } from '../../../theme/themes';

// The real panel page in its preview mode, fed by window messages: the theme and preferences when
// they change, and a repeating demonstration of a dictation while the panel is not off and the
// document is visible. It never touches the microphone.
export function PanelPreview({ theme, preferences }: { theme: PanelTheme | null; preferences: Preferences }) {
  const frame = useRef<HTMLIFrameElement>(null);
  const [loaded, setLoaded] = useState(false);
  const off = preferences.visibility === 'off';
  const post = (message: PreviewMessage) => frame.current?.contentWindow?.postMessage(message, window.location.origin);

  const themeText = JSON.stringify(theme);
  useEffect(() => {
    if (loaded && theme !== null) post(previewMessage(THEME_EVENT, theme));
    // The text stands for the theme: a new object with the same values sends nothing.
  }, [loaded, themeText]);

  const preferencesText = JSON.stringify(preferences);
  useEffect(() => {
    if (loaded) post(previewMessage(PREFERENCES_EVENT, preferences));
  }, [loaded, preferencesText]);

  // A frame shown again after "Never" is a new document that has to load first.
  useEffect(() => {
    if (off) setLoaded(false);
  }, [off]);

  const demo = useRef(new Demonstration());
  useEffect(() => {
    if (!loaded || off) return;
    let timer: ReturnType<typeof setInterval> | null = null;
    const stop = () => {
      if (timer !== null) clearInterval(timer);
      timer = null;
    };
    const start = () => {
      stop();
      if (document.visibilityState === 'hidden') return;
      demo.current.restart(performance.now());
      const tick = () => demo.current.tick(performance.now()).forEach(post);
      tick();
      timer = setInterval(tick, DEMO_TICK_MS);
    };
    start();
    document.addEventListener('visibilitychange', start);
    return () => {
      document.removeEventListener('visibilitychange', start);
      stop();
    };
  }, [loaded, off]);

  return (
    <div className="panel-preview">
      <div className="panel-preview-stage">
        {off ? (
          <p>The panel is turned off.</p>
        ) : (
          <>
            <iframe
              ref={frame}
              src="/desktop-overlay.html?preview"
              title="Floating panel preview"
              aria-hidden="true"
              tabIndex={-1}
              width={Math.round(112 * preferences.scale)}
              height={Math.round(44 * preferences.scale)}
              style={{ colorScheme: 'normal' }}
              onLoad={() => setLoaded(true)}
            />
            {preferences.placement === 'remembered' && <p>Wherever you last dragged it</p>}
          </>
        )}
      </div>
      <p className="panel-preview-caption">Actual size. A demonstration that repeats listening, transcribing and done; it does not use your microphone.</p>
    </div>
  );
}
