// Injected into every page by tray_xvfb_test.sh after panel_probe.js. On the tray menu's page it
// reports, as "PZTEST <json>" console lines, where the enabled "Restore floating panel" row lies in
// the page ("restore_at") each time that changes, so the test can click it on the screen.
(() => {
  if (location.pathname !== '/desktop-tray.html') return;
  let last = '';
  setInterval(() => {
    const row = [...document.querySelectorAll('button.row')].find(
      (b) => b.querySelector('.label')?.textContent === 'Restore floating panel' && b.getAttribute('aria-disabled') !== 'true',
    );
    const r = row?.getBoundingClientRect();
    if (r === undefined || r.width === 0) return;
    const at = { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
    const line = JSON.stringify(at);
    if (line === last) return;
    last = line;
    console.log('PZTEST ' + JSON.stringify({ page: location.pathname, key: 'restore_at', value: at }));
  }, 50);
})();
