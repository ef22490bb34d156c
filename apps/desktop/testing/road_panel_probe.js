// Joined after dictation_probe.js by road_bench.sh when it ends the floating panel's web process
// now and then. The benchmark marks a dictation whose panel is to go by holding the key 4 s longer;
// the panel page, on such a dictation (still capturing 3.5 s after it showed the capture), ends
// its own web process through the command a test run is given, as a crash would: the first time
// at once, while the user still speaks, the next time just after the key is let go (the recording
// being saved and submitted), and so on in turn. Reports, as "PZTEST <json>" console lines,
// "panel_loaded" each time a panel page starts, "panel_ending" with the state before it ends, and
// "panel_sync" for each watchdog challenge it sees. How many times it ended lives in the panel's
// own IndexedDB, which outlives the process: a transaction's completion means the storage process
// has it, where localStorage may still hold it in the page when the process goes.
(() => {
  if (location.pathname !== '/desktop-overlay.html') return;
  const report = (key, value) => console.log('PZTEST ' + JSON.stringify({ page: location.pathname, key, value }));
  const shell = window.__PELLWICK_SHELL__;
  const done = (request) =>
    new Promise((resolve, reject) => {
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
  const opened = (() => {
    const request = indexedDB.open('pz-road-bench', 1);
    request.onupgradeneeded = () => request.result.createObjectStore('counts');
    return done(request);
  })();
  const readEnds = async () => (await done((await opened).transaction('counts').objectStore('counts').get('ends'))) ?? 0;
  const writeEnds = async (ends) => {
    const t = (await opened).transaction('counts', 'readwrite', { durability: 'strict' });
    t.objectStore('counts').put(ends, 'ends');
    await new Promise((resolve, reject) => {
      t.oncomplete = resolve;
      t.onerror = () => reject(t.error);
    });
  };
  const ends = readEnds();
  void ends.then((n) => report('panel_loaded', { ends: n }));
  void shell.listen('quillo-panel-sync', (event) => report('panel_sync', event.payload && event.payload.nonce));

  const states = new Map(); // session id -> its last state shown
  const marked = new Set(); // sessions held long, whose panel ends after the release
  let ending = false;
  const end = async (session, state) => {
    if (ending) return;
    ending = true;
    await writeEnds((await ends) + 1);
    report('panel_ending', { state, session_id: session });
    void shell.invoke('test_end_panel_page', {}).catch(() => {});
  };
  void shell.listen('quillo-session', (e) => {
    const message = typeof e.payload === 'string' ? JSON.parse(e.payload) : e.payload;
    if (!message || message.kind !== 'snapshot' || typeof message.session_id !== 'string') return;
    const session = message.session_id;
    const before = states.get(session);
    states.set(session, message.state);
    if (message.state !== 'capturing' && marked.has(session)) {
      marked.delete(session);
      void end(session, message.state);
      return;
    }
    if (message.state !== 'capturing' || before === 'capturing') return;
    setTimeout(async () => {
      if (states.get(session) !== 'capturing') return;
      if ((await ends) % 2 === 0) void end(session, 'capturing');
      else marked.add(session);
    }, 3500);
  });
})();
