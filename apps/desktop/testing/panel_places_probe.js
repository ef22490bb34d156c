// Injected into every page by panel_places_xvfb_test.sh. On the panel page it reports, as
// "PZTEST <json>" console lines: each watchdog challenge's nonce ("sync"); a point of the pill's
// middle that no control covers ("drag_at", page pixels), where a press starts a drag; and, on the
// first challenge the first page sees, that the page ends its own web process ("ending") through
// the command a test run is given, as a crash would. The page the watchdog reloads leaves its
// process alone.
(() => {
  const report = (key, value) => console.log('PZTEST ' + JSON.stringify({ page: location.pathname, key, value }));
  if (location.pathname !== '/desktop-overlay.html') return;
  const shell = window.__PELLWICK_SHELL__;
  // The panel's own web-view storage outlives its process: only the first page ends it.
  let ends = localStorage.getItem('pz-test-ended') === null;
  report('panel_loaded', { reloaded: !ends });
  void shell.listen('quillo-panel-sync', (event) => {
    const nonce = event.payload && event.payload.nonce;
    report('sync', nonce);
    if (ends) {
      ends = false;
      localStorage.setItem('pz-test-ended', String(nonce));
      report('ending', nonce);
      void shell.invoke('test_end_panel_page', {}).catch(() => {});
    }
  });
  let told = false;
  setInterval(() => {
    if (told) return;
    for (let y = 4; y < innerHeight - 4; y += 2) {
      for (let x = 4; x < innerWidth - 4; x += 2) {
        const at = document.elementFromPoint(x, y);
        if (at !== null && at.closest('.activity') !== null && at.closest('button') === null) {
          told = true;
          report('drag_at', { x, y });
          return;
        }
      }
    }
  }, 200);
})();
