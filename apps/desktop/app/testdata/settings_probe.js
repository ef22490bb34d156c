// Injected into the main page of the settings test under Xvfb, after probe_prelude.js: works the
// API keys and About sections as a person would, and reports on the console, one "PZTEST <json>"
// line per step, what the page showed. The test answers the real key dialog with xdotool and, once
// it has read the stored item, presses F9 in the window to let the removal go on.
(async () => {
  if (location.pathname !== '/index.html') return;
  const button = (root, text) => [...root.querySelectorAll('button')].find((b) => b.textContent.trim() === text && !b.disabled);
  const row = (provider) => document.querySelector(`[aria-label="Provider keys"] [data-provider="${provider}"]`);
  const open = (section) => {
    history.pushState({}, '', `/index.html?settings=${section}`);
    dispatchEvent(new PopStateEvent('popstate'));
  };
  const f9 = new Promise((done) => addEventListener('keydown', (e) => e.key === 'F9' && done(), true));

  open('keys');
  const add = await until(() => row('gemini') && button(row('gemini'), 'Add key…'));
  if (!add) return report('key_add', 'no "Add key…" for Gemini');
  add.click();
  report('key_add', 'clicked');
  const stored = await until(() => [...document.querySelectorAll('[role="status"], .settings-note, p')].find((e) => e.textContent.trim() === 'Gemini key stored.'));
  report('key_stored', stored ? stored.textContent.trim() : null);
  await f9;
  const remove = await until(() => row('gemini') && button(row('gemini'), 'Remove key…'));
  if (!remove) return report('key_removed', 'no "Remove key…" for Gemini');
  remove.click();
  const confirm = await until(() => {
    const dialog = document.querySelector('[role="dialog"][aria-labelledby]');
    return dialog && button(dialog, 'Remove key');
  });
  if (!confirm) return report('key_removed', 'no "Remove key" in the question');
  confirm.click();
  const back = await until(() => row('gemini') && button(row('gemini'), 'Add key…'));
  report('key_removed', back ? 'absent' : 'still stored');

  open('about');
  const check = await until(() => {
    const panel = document.querySelector('[aria-label="Updates"]');
    return panel && button(panel, 'Check for updates');
  });
  if (!check) return report('update_check', 'no "Check for updates"');
  check.click();
  const outcome = await until(() => {
    const panel = document.querySelector('[aria-label="Updates"]');
    const headline = panel && panel.querySelector('h3');
    return headline && headline.textContent === 'Could not check for updates' ? { headline: headline.textContent, problem: panel.querySelector('[role="alert"]')?.textContent ?? null } : null;
  });
  report('update_check', outcome);
})();
