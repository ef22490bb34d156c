// Injected into every page by dictation_xvfb_test.sh. It only watches; the real session owner runs
// the dictation. Reports on the console as "PZTEST <json>" lines:
//   - main page: "ready" once the owner has published its first snapshot and has its transcription
//     settings, then every change of the owner's snapshot (state, session, job, error) as "owner";
//   - panel page: every session message the shell relays to it, as "relayed".
(async () => {
  const report = (key, value) => console.log('PZTEST ' + JSON.stringify({ page: location.pathname, key, value }));
  const brief = (s) => s && { state: s.state, session_id: s.session_id, job_id: s.job_id, error_code: s.error_code };
  if (location.pathname === '/desktop-overlay.html') {
    const ipc = window.__PELLWICK_SHELL__;
    await ipc.listen('quillo-session', (e) => {
      const message = typeof e.payload === 'string' ? JSON.parse(e.payload) : e.payload;
      if (message && message.kind === 'snapshot') report('relayed', brief(message));
    });
    return;
  }
  if (location.pathname !== '/index.html') return;
  let said = false;
  let last = '';
  setInterval(() => {
    const snapshot = typeof window.quilloDesktopSnapshot === 'function' ? window.quilloDesktopSnapshot() : null;
    if (snapshot === null) return;
    const now = JSON.stringify(brief(snapshot));
    if (now !== last) {
      last = now;
      report('owner', brief(snapshot));
    }
    if (!said && window.quilloDesktopTranscriptionReady()) {
      said = true;
      report('ready', true);
    }
  }, 20);
})();
