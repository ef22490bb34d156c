// Injected into every page of a test run (PZ_TEST_PAGE_SCRIPT): reports what the page sees on its
// console, one "PZTEST <json>" line per finding, which the test harness reads from standard output.
// A harness that sets globalThis.__PZ_IGNORE_QUIT__ first gets a page that never answers a quit;
// one that sets globalThis.__PZ_KEY_PROMPT__ gets a main page that opens the key dialog twice and
// the weights import's open dialog twice, reports the status chip, exports the stage timings as a
// download and uploads a 3 MiB recording in chunks, and
// __PZ_BENCH__ one that times its round trips, and __PZ_DRAG__ one that reports a point of the
// title bar's drag region.
(async () => {
  // The bound of one wait for the page: generous enough that only a hang reaches it on a small, busy
  // machine; the test's own waits for these reports are longer.
  const WAIT_MS = 120000;
  const report = (key, value) => console.log('PZTEST ' + JSON.stringify({ page: location.pathname, key, value }));
  const ipc = window.__PELLWICK_SHELL__;
  const settle = (promise) => promise.then((v) => ({ ok: true, v }), (e) => ({ ok: false, e: String(e) }));
  if (globalThis.__PZ_IGNORE_QUIT__ && location.pathname === '/index.html') {
    // Heard before the page's own session owner (this script runs first) and never returns: the
    // page hangs as one that never answers would, and the owner never gets to answer either.
    ipc.listen('quillo-quit', () => {
      report('quit', 'asked');
      for (;;);
    });
  }
  report('location', await settle(ipc.invoke('data_location', {})));
  if (location.pathname !== '/index.html') {
    // These pages stay hidden. The web view slows a page's timers once it has been hidden for a
    // few seconds; ours must run on time (ten 20 ms timers in a row), since pages poll while hidden.
    await new Promise((done) => setTimeout(done, 12000));
    const started = performance.now();
    for (let i = 0; i < 10; i++) await new Promise((done) => setTimeout(done, 20));
    report('hidden_timers_ms', Math.round(performance.now() - started));
    return;
  }

  const health = await fetch('/api/v1/health');
  report('health', {
    status: health.status,
    nosniff: health.headers.get('x-content-type-options'),
    policy: health.headers.get('content-security-policy') !== null,
    body: await health.json(),
  });
  const foreign = await settle(fetch('/api/v1/health', { method: 'POST', headers: { 'content-type': 'text/plain' }, body: 'x' }));
  report('post', foreign.ok ? foreign.v.status : foreign.e);
  // A body of many chunks is read off the main thread and still reaches the router whole.
  const large = await settle(fetch('/api/v1/health', { method: 'POST', headers: { 'content-type': 'text/plain' }, body: 'x'.repeat(4 << 20) }));
  report('post_large', large.ok ? large.v.status : large.e);

  if (!globalThis.__PZ_IGNORE_QUIT__) {
    await ipc.listen('quillo-quit', async () => {
      report('quit', 'asked');
      await settle(ipc.invoke('quit_ready', {}));
    });
  }
  report('ready', true);
  if (globalThis.__PZ_DRAG__ && location.pathname === '/index.html') {
    // A point of the title bar that belongs to its drag region and to no control inside it, in the
    // page's coordinates, once the title bar is there.
    const point = () => {
      const bar = document.querySelector('[data-shell-drag-region="deep"]');
      if (!bar) return null;
      const box = bar.getBoundingClientRect();
      const y = Math.round(box.top + box.height / 2);
      for (let x = Math.round(box.right) - 2; x > box.left; x -= 4) {
        const hit = document.elementFromPoint(x, y);
        if (hit && hit.closest('[data-shell-drag-region]') === bar) return { x, y };
      }
      return null;
    };
    let found = null;
    for (const end = performance.now() + 60000; !found && performance.now() < end; await new Promise((r) => setTimeout(r, 50))) {
      found = point();
    }
    report('drag_point', found);
    return;  // nothing else: a dialog opened by what follows would cover the title bar
  }
  // The main window's first contentful paint, from navigation start, where the web view reports it.
  const paint = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
  report('first_paint_ms', paint ? Math.round(paint.startTime) : null);
  // Round trips, measured in this web view once it is ready (a loaded machine makes this slow): one IPC call and one relayed API request at a time.
  // The web view's clock ticks in whole milliseconds, so each sample times a batch of ten rounds
  // and gives their mean; the median and 95th percentile of 200 samples, in microseconds.
  const samples = 200;
  const batch = 10;
  const measure = async (round) => {
    const took = [];
    for (let i = 0; i < samples; i++) {
      const t = performance.now();
      for (let j = 0; j < batch; j++) await round();
      took.push(((performance.now() - t) * 1000) / batch);
    }
    took.sort((a, b) => a - b);
    const at = (q) => Math.round(took[Math.ceil(q * samples) - 1]);
    return { p50: at(0.5), p95: at(0.95) };
  };
  if (globalThis.__PZ_BENCH__) {
    const ipcUs = await measure(() => ipc.invoke('data_location', {}));
    const fetchUs = await measure(async () => (await fetch('/api/v1/health')).text());
    report('bench', { samples, batch, ipc_us: ipcUs, fetch_us: fetchUs });
  }

  // The dictionary tab's demonstration video, opened as a person would and played by the web
  // view's media stack: "playing" with its size once frames come, or what stopped it.
  (async () => {
    const until = async (find, ms) => {
      for (const end = performance.now() + ms; performance.now() < end; await new Promise((r) => setTimeout(r, 50))) {
        const found = find();
        if (found) return found;
      }
      return null;
    };
    history.pushState({}, '', '/index.html?tab=dictionary&sub=snippets');
    dispatchEvent(new PopStateEvent('popstate'));
    const button = await until(() => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'See how snippets work'), WAIT_MS);
    if (!button) return report('video', { playing: false, error: 'no "See how snippets work" button' });
    button.click();
    const video = await until(() => document.querySelector('video.snippet-video'), WAIT_MS);
    if (!video) return report('video', { playing: false, error: 'no video in the dialog' });
    const outcome = await new Promise((done) => {
      if (!video.paused && video.currentTime > 0) done({ playing: true, width: video.videoWidth, height: video.videoHeight });
      video.addEventListener('playing', () => done({ playing: true, width: video.videoWidth, height: video.videoHeight }));
      video.addEventListener('error', () => done({ playing: false, error: video.error && video.error.code }));
      setTimeout(() => done({ playing: false, error: 'no frames within the wait' }), WAIT_MS);
    });
    report('video', outcome);
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    if (!globalThis.__PZ_KEY_PROMPT__) return;

    // The title bar's status chip, once the root's setup read through the relay has answered.
    const chip = await until(() => {
      const b = document.querySelector('.status-chip');
      const title = b && b.querySelector('b') ? b.querySelector('b').textContent : '';
      return title && title !== 'Connecting…' ? { title, detail: b.querySelector('.status-detail').textContent } : null;
    }, WAIT_MS);
    report('chip', chip);
    // A page download: the Statistics tab's export, saved by the shell as a file.
    history.pushState({}, '', '/index.html?tab=statistics');
    dispatchEvent(new PopStateEvent('popstate'));
    const exporter = await until(() => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Export stage timings'), WAIT_MS);
    if (!exporter) return report('export', 'no "Export stage timings" button');
    exporter.click();
    report('export', 'clicked');

    // A 3 MiB recording from a page Blob through the resumable upload routes, in the pages' 1 MiB
    // PATCH chunks, across the custom scheme; the harness compares the stored file with the digest.
    const size = 3 * 1048576;
    const bytes = new Uint8Array(size);
    for (let i = 0; i < size; i++) bytes[i] = (i * 7 + (i >> 13)) & 0xff;
    const audio = new Blob([bytes], { type: 'audio/webm' });
    const hex = (buffer) => [...new Uint8Array(buffer)].map((b) => b.toString(16).padStart(2, '0')).join('');
    const sha256 = hex(await crypto.subtle.digest('SHA-256', await audio.arrayBuffer()));
    const id = crypto.randomUUID();
    const metadata = { id, created_at_ms: Date.now(), duration_ms: 60000, byte_length: size, mime_type: 'audio/webm', input_language: 'en', capture_state: 'complete' };
    const address = `/api/v1/recordings/${id}/upload`;
    const call = async (init, path = address) => {
      const r = await fetch(path, init);
      const body = await r.json().catch(() => null);
      if (r.status !== 200 || !body || !body.data) throw new Error(`${init.method} ${path}: ${r.status} ${JSON.stringify(body)}`);
      return body.data;
    };
    const uploaded = await settle((async () => {
      let at = await call({ method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ api_version: '1', data: { metadata, sha256 } }) });
      let chunks = 0;
      while (at.offset < size) {
        const chunk = new Uint8Array(await audio.slice(at.offset, Math.min(size, at.offset + 1048576)).arrayBuffer());
        at = await call({ method: 'PATCH', headers: { 'Content-Type': 'application/octet-stream', 'Upload-Session': at.session_id, 'Upload-Offset': String(at.offset) }, body: chunk });
        chunks++;
      }
      const done = await call({ method: 'POST', headers: { 'Upload-Session': at.session_id } }, `${address}/finish`);
      return { id, sha256, chunks, saved: done.saved, stored_sha256: done.sha256 };
    })());
    report('upload', uploaded);
  })();
  if (globalThis.__PZ_KEY_PROMPT__) {
    // The harness answers the real key dialog: first with nothing typed, then with Cancel.
    for (const round of ['empty', 'cancel'])
      report('key_' + round, await settle(ipc.invoke('credential_prompt', { provider: 'openai' })));
    // Then the weights import's open dialog: a file typed in, then Cancel.
    for (const round of ['chosen', 'cancel'])
      report('import_' + round, await settle(ipc.invoke('import_model', { model: 'whisper-base-q5-1' })));
  }
})();
