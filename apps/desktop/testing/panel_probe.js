// Injected into every page by panel_xvfb_test.sh. On the panel page it reports, as "PZTEST <json>"
// console lines, where the visible Stop button lies in the page ("stop_at", once it shows) so the
// test can click it on the screen; on the main page, "ready" once dictations can be transcribed,
// and each change of the session owner's state ("owner").
(async () => {
  const report = (key, value) => console.log('PZTEST ' + JSON.stringify({ page: location.pathname, key, value }));
  if (location.pathname === '/desktop-overlay.html') {
    let told = false;
    setInterval(() => {
      const stop = document.querySelector('[data-action="stop"]');
      if (stop === null || stop.hidden) {
        told = false;
        return;
      }
      const r = stop.getBoundingClientRect();
      if (told || r.width === 0) return;
      told = true;
      report('stop_at', { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) });
    }, 50);
    return;
  }
  if (location.pathname !== '/index.html') return;
  let last = '';
  let said = false;
  setInterval(() => {
    const s = typeof window.quilloDesktopSnapshot === 'function' ? window.quilloDesktopSnapshot() : null;
    if (s === null) return;
    const line = JSON.stringify({ state: s.state, session_id: s.session_id, job_id: s.job_id, error_code: s.error_code });
    if (line !== last) report('owner', JSON.parse(line));
    last = line;
    if (!said && window.quilloDesktopTranscriptionReady()) {
      said = true;
      report('ready', true);
    }
  }, 20);
})();
