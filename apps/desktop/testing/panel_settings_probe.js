// Injected into the main page by panel_settings_xvfb_test.sh, after probe_prelude.js: saves the panel's preferences as the
// Settings page does, one change for each F8 the test types into the main window, and reports on
// the console as "PZTEST <json>" lines: "ready" once the page can save, then "saved" with the step's
// number and the answer of preferences_save.
(async () => {
  if (location.pathname !== '/index.html') return;
  const ipc = await until(() => window.__PELLWICK_SHELL__, 60000);
  if (!ipc) return report('ready', { error: 'no shell' });
  const steps = [{ scale: 2 }, { placement: 'top' }, { visibility: 'off' }];
  let next = 0;
  window.addEventListener('keydown', async (event) => {
    if (event.key !== 'F8' || next >= steps.length) return;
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
