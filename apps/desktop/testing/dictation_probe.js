// Injected into every page by dictation_xvfb_test.sh. It only watches; the real session owner runs
// the dictation. Reports on the console as "PZTEST <json>" lines:
//   - main page: "ready" once the owner has published its first snapshot and has its transcription
//     settings, then every change of the owner's snapshot (state, session, job, error) as "owner";
//   - panel page: every session message the shell relays to it, as "relayed".
// With globalThis.__PZ_ADD_WORD__ set to a word first, the main page adds that word on the
// Dictionary tab as a user would, and reports "word" once the tab says it is saved.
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
  if (globalThis.__PZ_ADD_WORD__) void addWord(globalThis.__PZ_ADD_WORD__);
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

  async function addWord(word) {
    const until = async (find, ms) => {
      for (const end = performance.now() + ms; performance.now() < end; await new Promise((r) => setTimeout(r, 50))) {
        const found = find();
        if (found) return found;
      }
      return null;
    };
    const button = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === text && !b.disabled);
    history.pushState({}, '', '/index.html?tab=dictionary&sub=words');
    dispatchEvent(new PopStateEvent('popstate'));
    const add = await until(() => button('Add word'), 30000);
    if (!add) return report('word', 'no enabled "Add word" button');
    add.click();
    const input = await until(() => document.querySelector('form.dictionary-form input'), 5000);
    if (!input) return report('word', 'no add form');
    // The page's fields are controlled: set the value the way typing does, then tell it.
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, word);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    const confirm = await until(() => button('Add'), 5000);
    if (!confirm) return report('word', 'the form refused the word');
    confirm.click();
    const saved = await until(() => [...document.querySelectorAll('span')].some((e) => e.textContent.trim() === 'Saved'), 15000);
    report('word', saved ? 'saved' : 'not saved within 15 s');
  }
})();
