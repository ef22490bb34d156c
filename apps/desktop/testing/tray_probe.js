// Injected into every page by tray_xvfb_test.sh after panel_probe.js. On the tray menu's page it
// reports, as "PZTEST <json>" console lines, where the enabled "Restore floating panel" and
// "Settings" rows lie in the page ("restore_at", "settings_at") each time that changes, so a test can
// click them on the screen, and the size the page measures for its window ("measured") each time
// that changes.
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
  // Where the enabled row labelled `label` lies in the page, as `key`, each time that changes.
  const report = (key, label) => {
    let last = '';
    setInterval(() => {
      const row = [...document.querySelectorAll('button.row')].find(
        (b) => b.querySelector('.label')?.textContent === label && b.getAttribute('aria-disabled') !== 'true',
      );
      const r = row?.getBoundingClientRect();
      if (r === undefined || r.width === 0) return;
      const at = { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
      const line = JSON.stringify(at);
      if (line === last) return;
      last = line;
      console.log('PZTEST ' + JSON.stringify({ page: location.pathname, key, value: at }));
    }, 50);
  };
  report('restore_at', 'Restore floating panel');
  report('settings_at', 'Settings');
})();
