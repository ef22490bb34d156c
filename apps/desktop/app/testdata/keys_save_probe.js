// Injected by keys_xvfb_test.sh for its save run: once the main page's owner is up, saves preferences
// whose recording shortcut is Ctrl+Alt+D through preferences_save and reports the answer, then
// reports every "quillo-command" as keys_probe.js does.
(async () => {
  if (location.pathname !== '/index.html') return;
  const report = (key, value) => console.log('PZTEST ' + JSON.stringify({ page: location.pathname, key, value }));
  const ipc = window.__PELLWICK_SHELL__;
  const parse = (p) => (typeof p === 'string' ? JSON.parse(p) : p);
  const owner = () => (typeof window.quilloDesktopSnapshot === 'function' ? window.quilloDesktopSnapshot() : null);
  await ipc.listen('quillo-command', (e) => report('command', { action: parse(e.payload).action }));
  const waiting = setInterval(async () => {
    if (owner() === null) return;
    clearInterval(waiting);
    report('ready', true);
    const preferences = { recording: 'Ctrl+Alt+D', cancel: 'Ctrl+Shift+F10', toggle: true };
    try {
      await ipc.invoke('preferences_save', { preferences });
      report('saved', 'ok');
    } catch (error) {
      report('saved', String(error && error.message ? error.message : error));
    }
  }, 20);
})();
