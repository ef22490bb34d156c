// Injected into the main page by panel_settings_xvfb_test.sh, after probe_prelude.js: saves the panel's preferences as the
// Settings page does, one change for each F8 the test types into the main window, and reports on
// the console as "PZTEST <json>" lines: "ready" once the page can save, then "saved" with the step's
// number and the answer of preferences_save; one F8 more opens the panel's settings, and "preview"
// tells what their live preview drew.
(async () => {
  if (location.pathname !== '/index.html') return;
  // After the saves, the page opened on the panel's settings: its live preview must draw the panel
  // page inside its frame.
  if (new URLSearchParams(location.search).get('settings') === 'panel') {
    const frame = await until(() => document.querySelector('iframe[title="Floating panel preview"]'));
    if (!frame) return report('preview', { error: 'no preview frame' });
    const pill = () => {
      const found = frame.contentDocument?.querySelector('.pill')?.getBoundingClientRect();
      return found && found.width > 0 ? { width: Math.round(found.width), height: Math.round(found.height) } : null;
    };
    return report('preview', (await until(pill)) ?? { error: `no panel drawn in the frame at ${frame.contentDocument?.URL}` });
  }
  const ipc = await until(() => window.__PELLWICK_SHELL__);
  if (!ipc) return report('ready', { error: 'no shell' });
  const steps = [{ scale: 2 }, { placement: 'top' }, { visibility: 'off' }];
  let next = 0;
  window.addEventListener('keydown', async (event) => {
    if (event.key !== 'F8') return;
    if (next >= steps.length) {
      // A panel switched off has no preview: turned back on first.
      const stored = await ipc.invoke('preferences_get', {});
      await ipc.invoke('preferences_save', { preferences: { ...stored, visibility: 'recording' } });
      location.search = '?settings=panel';
      return;
    }
    const step = next++;
    try {
      const stored = await ipc.invoke('preferences_get', {});
      await ipc.invoke('preferences_save', { preferences: { ...stored, ...steps[step] } });
      report('saved', { step, ok: true });
    } catch (e) {
      report('saved', { step, error: String(e?.message ?? e) });
    }
  });
  report('ready', true);
})();
