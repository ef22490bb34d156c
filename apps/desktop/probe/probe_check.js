// The probe run's self-check, evaluated in the main page by the self-check thread. It uses the
// page's own IPC object and same-origin requests, records each check under its name in order, and
// reports the map through probe_result, which writes probe.json and ends the process. A refused
// command is a failed check; anything else that throws ends the checks with `exception` false.
(async () => {
  const FIXTURE_TEXT = 'synthetic fixture original';
  const ipc = window.__PELLWICK_SHELL__;
  const results = {};
  const record = (name, passed) => {
    results[name] = passed === true;
  };
  // The bridge rejects a refused command with its sentence; only that counts as an answer.
  const UNKNOWN_PREVIEW = 'Review storage deletion again before confirming.';
  const call = async (command, args) => {
    try {
      return { ok: true, value: await ipc.invoke(command, args) };
    } catch (refusal) {
      if (typeof refusal === 'string') return { ok: false, value: refusal };
      throw refusal;
    }
  };
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const ownerReady = () => typeof window.quilloDesktopSnapshot === 'function';
  // Section navigation and a page body, by their landmarks.
  const mounted = () =>
    document.querySelector('nav, [role="navigation"]') !== null && document.querySelector('main, [role="main"]') !== null;
  const isObject = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);
  const hex = async (buffer) =>
    Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', buffer)), (b) => b.toString(16).padStart(2, '0')).join('');
  const readJson = async (path) => (await fetch(path)).json();

  try {
    // At most 100 polls 100 ms apart, and never longer than those ten seconds even if the page's
    // timers run late (the main window is hidden in a probe run).
    const until = Date.now() + 100 * 100;
    for (let poll = 0; poll < 100 && Date.now() < until && !(ownerReady() && mounted()); poll++) await sleep(100);
    record('owner_ready', ownerReady());
    record('page_mounted', mounted());

    const health = await readJson('/api/v1/health');
    record('api_health', isObject(health) && health.service === 'vantel-quillo-api');
    const setup = await readJson('/api/v1/setup');
    record('desktop_setup', isObject(setup) && isObject(setup.data) && setup.data.mode === 'desktop');

    const listed = await call('capture_list');
    const recordings = listed.ok && Array.isArray(listed.value) ? listed.value : null;
    record('native_storage', recordings !== null);

    const attempts = await call('saved_attempts');
    record(
      'raw_history_restored',
      attempts.ok &&
        Array.isArray(attempts.value) &&
        attempts.value.some((a) => a?.job?.status?.result?.transcript?.raw_text === FIXTURE_TEXT),
    );

    const started = await call('capture_start', { id: crypto.randomUUID(), language: 'en' });
    record('microphone_disabled', !started.ok);

    if (recordings !== null && recordings.length > 0) {
      const first = recordings[0];
      const native = await fetch('/native/audio/' + encodeURIComponent(first.id));
      const audio = native.ok ? await native.arrayBuffer() : new ArrayBuffer(0);
      record('recovered_audio', native.ok && audio.byteLength === first.byte_length && first.capture_state === 'interrupted');

      record('native_registration', (await call('capture_import', { id: first.id })).ok);

      const metadata = {
        api_version: '1',
        data: {
          id: first.id,
          created_at_ms: first.created_at_ms,
          duration_ms: first.duration_ms,
          byte_length: first.byte_length,
          mime_type: first.mime_type,
          input_language: first.input_language,
          capture_state: first.capture_state,
        },
      };
      // The multipart body is written out as bytes: the web view ends the process when a request
      // body holds a file part (a FormData with a Blob), before the shell ever sees it.
      const boundary = 'pellwick-probe-' + crypto.randomUUID();
      const encoder = new TextEncoder();
      const head = encoder.encode(
        `--${boundary}\r\nContent-Disposition: form-data; name="metadata"\r\nContent-Type: application/json\r\n\r\n` +
          `${JSON.stringify(metadata)}\r\n--${boundary}\r\n` +
          `Content-Disposition: form-data; name="audio"; filename="recording.wav"\r\nContent-Type: ${first.mime_type}\r\n\r\n`,
      );
      const tail = encoder.encode(`\r\n--${boundary}--\r\n`);
      const body = new Uint8Array(head.length + audio.byteLength + tail.length);
      body.set(head, 0);
      body.set(new Uint8Array(audio), head.length);
      body.set(tail, head.length + audio.byteLength);
      const upload = await fetch('/api/v1/recordings', {
        method: 'POST',
        headers: { 'content-type': `multipart/form-data; boundary=${boundary}` },
        body,
      });
      record('multipart_upload', upload.ok || upload.status === 409);

      const retained = await fetch('/api/v1/recordings/' + encodeURIComponent(first.id) + '/audio');
      record('identical_retained_audio', retained.ok && (await hex(await retained.arrayBuffer())) === (await hex(audio)));
    }

    const usage = await call('storage_status');
    const u = usage.value;
    record(
      'storage_usage',
      usage.ok && isObject(u) && u.data_bytes > 0 && u.audio_bytes > 0 && u.data_limit_bytes >= u.data_bytes,
    );

    const midnight = new Date();
    midnight.setHours(0, 0, 0, 0);
    const cutoff = midnight.getTime();
    const preview = await call('storage_preview', { beforeMs: cutoff, history: true });
    const p = preview.value;
    record(
      'storage_date_preview',
      preview.ok && isObject(p) && p.recordings === 1 && p.jobs === 1 && p.before_ms === cutoff && p.history === true,
    );

    // Refused because no preview has that id, not because clearing refuses everything.
    const confirmation = await call('storage_clear', { previewId: crypto.randomUUID() });
    record('storage_invalid_confirmation', !confirmation.ok && confirmation.value === UNKNOWN_PREVIEW);
  } catch (error) {
    console.error('probe check failed', error);
    record('exception', false);
  }
  // Answered only when the file could not be written; the process then ends on the thread's wait.
  await ipc.invoke('probe_result', { result: results }).catch((refusal) => console.error('probe result refused', refusal));
})();
