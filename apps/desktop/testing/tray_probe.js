// Injected into every page by tray_xvfb_test.sh after panel_probe.js. On the tray menu's page it
// reports, as "PZTEST <json>" console lines, where the enabled "Restore floating panel" row lies in
// the page ("restore_at") each time that changes, so the test can click it on the screen, and the
// size the page measures for its window ("measured") each time that changes.
(() => {
  if (location.pathname !== '/desktop-tray.html') return;
  // The size the page asks its window for, margin included, as it measures it: the window is placed
  // once its frame has this size.
  let measured = '';
  setInterval(() => {
    const panel = document.querySelector('.menu-panel');
    if (panel === null || panel.hidden) return;
    const r = panel.getBoundingClientRect();
    const size = { width: Math.ceil(r.width + 28), height: Math.ceil(r.height + 28) };
    const line = JSON.stringify(size);
    if (line === measured) return;
    measured = line;
    console.log('PZTEST ' + JSON.stringify({ page: location.pathname, key: 'measured', value: size }));
  }, 50);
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
