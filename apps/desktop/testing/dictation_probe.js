// Injected into every page by dictation_xvfb_test.sh. It only watches; the real session owner runs
// the dictation. Reports on the console as "PZTEST <json>" lines:
//   - main page: "ready" once the owner has published its first snapshot and has its transcription
//     settings, then every change of the owner's snapshot (state, session, job, error) as "owner";
//   - panel page: every session message the shell relays to it, as "relayed".
// With globalThis.__PZ_ADD_WORD__ set to a word first, the main page adds that word on the
// Dictionary tab as a user would, and reports "word" once the tab says it is saved.
// With globalThis.__PZ_TRANSCRIPT__ set to the stand-in's transcript, the main page then follows
// the first dictation that succeeds as a user would, reporting each step:
//   - "play_at": where the reader's play button is, for the test to click it;
//   - "home": on the Home tab, that dictation's row (its day group and text), the reader's waveform
//     (bars, distinct heights), whether its audio plays, and the page's reads of /native/audio/;
//     "save_text" once the row's "Save text…" is clicked;
//   - after F7 is pressed in the window: "mode_added" with the id of a new mode "Memo" stored
//     through modes_save; "capture" once the modes editor's capture dialog for Memo is open, then
//     "capture_shown" with the dialog's keys once a chord is held; "captured" with the shortcut the
//     editor shows after the dialog closed; "mode_saved" with the shortcut stored by "Save changes".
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
  // One generous bound for every wait: a busy machine is slow, never failed.
  const WAIT_MS = 120000;
  const until = async (find, ms = WAIT_MS) => {
    for (const end = performance.now() + ms; performance.now() < end; await new Promise((r) => setTimeout(r, 50))) {
      const found = find();
      if (found) return found;
    }
    return null;
  };
  // A button inside a disabled fieldset is disabled too, without its own attribute.
  const button = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === text && !b.matches(':disabled'));
  const go = (address) => {
    history.pushState({}, '', address);
    dispatchEvent(new PopStateEvent('popstate'));
  };
  // The page reads saved audio through fetch; each read of a recording's audio is kept.
  const audioReads = [];
  const pageFetch = window.fetch;
  window.fetch = async (input, init) => {
    const address = new URL(typeof input === 'string' ? input : input.url, location.href).pathname;
    const response = await pageFetch.call(window, input, init);
    if (address.startsWith('/native/audio/')) audioReads.push({ address, status: response.status });
    return response;
  };
  let firstSuccess = null;
  if (globalThis.__PZ_ADD_WORD__) {
    void addWord(globalThis.__PZ_ADD_WORD__).then(() => {
      if (globalThis.__PZ_TRANSCRIPT__) void followUp(globalThis.__PZ_TRANSCRIPT__);
    });
  }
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
    if (firstSuccess === null && snapshot.state === 'success') firstSuccess = brief(snapshot);
    if (!said && window.quilloDesktopTranscriptionReady()) {
      said = true;
      report('ready', true);
    }
  }, 20);

  async function addWord(word) {
    go('/index.html?tab=dictionary&sub=words');
    const add = await until(() => button('Add word'));
    if (!add) return report('word', 'no enabled "Add word" button');
    add.click();
    const input = await until(() => document.querySelector('form.dictionary-form input'));
    if (!input) return report('word', 'no add form');
    // The page's fields are controlled: set the value the way typing does, then tell it.
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, word);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    const confirm = await until(() => button('Add'));
    if (!confirm) return report('word', 'the form refused the word');
    confirm.click();
    const saved = await until(() => [...document.querySelectorAll('span')].some((e) => e.textContent.trim() === 'Saved'));
    report('word', saved ? 'saved' : 'not saved within 15 s');
  }

  async function followUp(transcript) {
    // ---- Home: the row, the reader and its player, "Save text…" ----
    const done = await until(() => firstSuccess, 180000);
    if (!done) return report('home', { error: 'no dictation succeeded' });
    const id = done.session_id;
    go('/index.html?tab=home');
    const hit = await until(() => {
      const row = document.querySelector(`.home-row-hit[data-row="${id}"]`);
      return row && row.querySelector('.home-row-text')?.textContent.trim() === transcript ? row : null;
    });
    if (!hit) {
      const rows = [...document.querySelectorAll('.home-row-hit')].map((r) => [r.dataset.row, r.textContent.trim()]);
      return report('home', { error: 'no row with the transcript', rows });
    }
    const group = hit.closest('section[aria-label]')?.getAttribute('aria-label') ?? null;
    hit.click();
    // The bars start flat and take their heights once the audio is decoded.
    const heights = await until(() => {
      const wave = document.querySelector('.home-player .home-wave');
      const all = wave ? [...wave.children].map((bar) => bar.style.height) : [];
      return new Set(all).size > 1 ? all : null;
    });
    // Sound plays only on a real click: the test clicks the play button where this says it is.
    const play = await until(() => document.querySelector('.home-player button[aria-label="Play saved audio"]'));
    // The reader's lines above the player come and go while it loads (the saved mode result is
    // checked after the audio is drawn): the place is told once the reader has settled, the button
    // in the same place for half a second.
    let seen = null;
    let still = 0;
    await until(() => {
      const loading = !play || document.querySelector('.home-progress-lines')?.textContent.trim();
      const box = play?.getBoundingClientRect();
      const now = loading ? null : `${box.left},${box.top}`;
      still = now !== null && now === seen ? still + 1 : 0;
      seen = now;
      return still >= 10;
    });
    const at = play?.getBoundingClientRect();
    report('play_at', at ? { x: Math.round(at.left + at.width / 2), y: Math.round(at.top + at.height / 2) } : null);
    const audio = document.querySelector('.home-player audio');
    const playing = await until(() => audio && !audio.paused && audio.currentTime > 0);
    const rect = hit.getBoundingClientRect();
    hit.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, clientX: rect.left + 20, clientY: rect.top + 10 }));
    const save = await until(() => [...document.querySelectorAll('button[role="menuitem"]')].find((b) => b.textContent.trim() === 'Save text…' && !b.disabled));
    save?.click();
    report('save_text', save ? 'clicked' : 'no enabled "Save text…" in the row menu');
    const trigger = new Promise((resolve) => {
      const seen = (event) => {
        if (event.key !== 'F7') return;
        removeEventListener('keydown', seen, true);
        resolve();
      };
      addEventListener('keydown', seen, true);
    });
    report('home', {
      id,
      group,
      text: hit.querySelector('.home-row-text')?.textContent.trim(),
      bars: heights ? heights.length : 0,
      distinct: heights ? new Set(heights).size : 1,
      playing: Boolean(playing),
      audio_error: audio?.error?.code ?? null,
      reads: audioReads,
    });
    await trigger;

    // ---- Modes: a new mode, its shortcut through the capture dialog, "Save changes" ----
    const read = async () => (await (await pageFetch.call(window, '/api/v1/modes')).json()).data;
    const settings = await read();
    const regular = settings.profiles.find((p) => p.id === 'regular');
    const memo = crypto.randomUUID();
    settings.profiles.push({ ...regular, id: memo, name: 'Memo', shortcut: null });
    const added = await window.__PELLWICK_SHELL__.invoke('modes_save', { settings }).then(() => 'saved', (e) => String(e));
    report('mode_added', { id: memo, result: added });
    go('/index.html?tab=home&settings=modes');
    const card = await until(() => [...document.querySelectorAll('.modes-card')].find((c) => c.textContent.includes('Memo') && !c.matches(':disabled')));
    if (!card) return report('capture', 'no "Memo" card in the modes editor');
    card.click();
    if (!(await until(() => document.querySelector('.modes-heading')?.textContent.includes('Customize Memo'))))
      return report('capture', 'Memo is not the mode being edited');
    document.querySelector('details.modes-disclosure').open = true;
    const set = await until(() => button('Set mode shortcut…'));
    if (!set) return report('capture', 'no "Set mode shortcut…"');
    set.click();
    const dialog = await until(() => document.querySelector('[role="dialog"].capture-dialog'));
    if (!dialog) return report('capture', 'no capture dialog');
    report('capture', 'open');
    const shown = await until(() => {
      const slot = dialog.querySelector('.capture-slot');
      return slot && slot.querySelectorAll('kbd').length === 3 ? slot.textContent : null;
    });
    report('capture_shown', shown ?? 'no chord shown within 60 s');
    const closed = await until(() => !document.querySelector('.capture-dialog'));
    const row = [...document.querySelectorAll('.setting-row')].find((r) => r.querySelector('b')?.textContent === 'Mode shortcut');
    report('captured', closed ? (row?.querySelector('p')?.textContent ?? null) : 'the dialog stayed open');
    const saveChanges = await until(() => button('Save changes'));
    if (!saveChanges) return report('mode_saved', 'no "Save changes"');
    saveChanges.click();
    const notice = await until(() => {
      const shown = document.querySelector('.modes-editor .modes-notice');
      return shown?.textContent.startsWith('Saved.') ? shown : null;
    });
    const stored = (await read()).profiles.find((p) => p.id === memo);
    report('mode_saved', { notice: notice?.textContent ?? null, shortcut: stored?.shortcut ?? null });
  }
})();
