// Injected by login_item_xvfb_test.sh: turns launch at login on through system_settings_save and
// reports the answer, then what system_settings_get says of the login item.
(async () => {
  if (location.pathname !== '/index.html') return;
  const report = (key, value) => console.log('PZTEST ' + JSON.stringify({ page: location.pathname, key, value }));
  const ipc = window.__PELLWICK_SHELL__;
  const settings = { launch_at_login: true, sounds: false, duck_audio: false };
  try {
    await ipc.invoke('system_settings_save', { settings, changed: 'launch_at_login' });
    report('saved', 'ok');
  } catch (error) {
    report('saved', String(error && error.message ? error.message : error));
  }
  try {
    const now = await ipc.invoke('system_settings_get', {});
    report('settings', typeof now === 'string' ? JSON.parse(now) : now);
  } catch (error) {
    report('settings', String(error && error.message ? error.message : error));
  }
})();
