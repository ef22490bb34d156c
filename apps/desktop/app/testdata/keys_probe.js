// Injected into every page by keys_xvfb_test.sh. The main page's real session owner runs the
// dictations; this only reports, on the console ("PZTEST <json>" lines), each "quillo-command" and
// "quillo-hotkey", whether a command carried the owner's current epoch, "ready" once the owner has
// published its first snapshot, and "settled" once a canceled dictation has left the recording.
(async () => {
  if (location.pathname !== '/index.html') return;
  const report = (key, value) => console.log('PZTEST ' + JSON.stringify({ page: location.pathname, key, value }));
  const ipc = window.__PELLWICK_SHELL__;
  const parse = (p) => (typeof p === 'string' ? JSON.parse(p) : p);
  const owner = () => (typeof window.quilloDesktopSnapshot === 'function' ? window.quilloDesktopSnapshot() : null);
  await ipc.listen('quillo-hotkey', (e) => report('hotkey', parse(e.payload)));
  await ipc.listen('quillo-command', (e) => {
    const command = parse(e.payload);
    const snapshot = owner();
    report('command', {
      action: command.action,
      session_id: command.session_id,
      epoch_ok: snapshot !== null && command.epoch === snapshot.epoch,
    });
    if (command.action !== 'cancel') return;
    // Reported once the owner has left the recording: a release after that must send nothing.
    const busy = ['requesting', 'capturing', 'stopping'];
    const settled = setInterval(() => {
      const now = owner();
      if (now !== null && busy.includes(now.state)) return;
      clearInterval(settled);
      report('settled', now && now.state);
    }, 20);
  });
  const waiting = setInterval(() => {
    if (owner() === null) return;
    clearInterval(waiting);
    report('ready', true);
  }, 20);
})();
