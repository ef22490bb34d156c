// Injected into every page by keys_xvfb_test.sh: the main page plays a minimal session owner. It
// reports each "quillo-command" and "quillo-hotkey" on the console ("PZTEST <json>" lines), answers
// a start with a capturing snapshot and a stop or cancel with an idle one (no session), as the real
// owner does.
(async () => {
  if (location.pathname !== '/index.html') return;
  const report = (key, value) => console.log('PZTEST ' + JSON.stringify({ page: location.pathname, key, value }));
  const ipc = window.__PELLWICK_SHELL__;
  const parse = (p) => (typeof p === 'string' ? JSON.parse(p) : p);
  const epoch = crypto.randomUUID();
  let revision = 0;
  const snapshot = (sessionId, state) =>
    ipc.invoke('session_event', {
      message: { version: 1, kind: 'snapshot', epoch, revision: ++revision, session_id: sessionId, job_id: null, state },
    });
  await ipc.listen('quillo-hotkey', (e) => report('hotkey', parse(e.payload)));
  await ipc.listen('quillo-command', async (e) => {
    const command = parse(e.payload);
    report('command', { action: command.action, session_id: command.session_id, epoch_ok: command.epoch === epoch });
    if (command.action === 'start') await snapshot(command.session_id, 'capturing');
    else await snapshot(null, 'idle');
  });
  await snapshot(null, 'idle');
  report('ready', true);
})();
