// The self-check script's own logic, run in Node against a stand-in page: which checks it records,
// in which order, and when. The real page, API and commands are exercised by probe_xvfb_test.sh;
// this covers the paths that run cannot reach: every check passing, no native recording, a step
// that throws. Usage: node probe_check_test.js probe_check.js
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const vm = require('node:vm');

const script = fs.readFileSync(process.argv[2], 'utf8');
const FIXTURE = 'synthetic fixture original';
const AUDIO = new Uint8Array([82, 73, 70, 70, 1, 2, 3, 4, 5, 6]);
const RECORDING = {
  id: '6f1c1a52-3b8e-4f7e-9a51-0c7d1e2f3a4b',
  created_at_ms: 1700000000000,
  duration_ms: 500,
  byte_length: AUDIO.length,
  mime_type: 'audio/wav',
  input_language: 'en',
  capture_state: 'interrupted',
  chunk_count: 2,
};

// A page whose commands and routes answer as a healthy application with one recording would;
// `change` alters that for a case. Resolves with the map sent to probe_result.
function run(change = {}) {
  return new Promise((resolve, reject) => {
    const uploads = [];
    const commands = {
      capture_list: () => [RECORDING],
      saved_attempts: () => [{ id: 'r', job: { status: { state: 'succeeded', result: { transcript: { raw_text: FIXTURE } } } } }],
      capture_start: () => Promise.reject('Capture is disabled during a probe or shutdown.'),
      capture_import: () => null,
      storage_status: () => ({ data_bytes: 40, audio_bytes: 10, data_limit_bytes: 100 }),
      storage_preview: (args) => ({ id: 'p', recordings: 1, jobs: 1, history: args.history, before_ms: args.beforeMs }),
      storage_clear: () => Promise.reject('Review storage deletion again before confirming.'),
      probe_result: (args) => {
        resolve({ result: args.result, uploads });
        return null;
      },
      ...change.commands,
    };
    const routes = {
      'GET /api/v1/health': () => json({ service: 'vantel-quillo-api', status: 'ok' }),
      'GET /api/v1/setup': () => json({ api_version: '1', data: { mode: 'desktop' } }),
      [`GET /native/audio/${RECORDING.id}`]: () => bytes(AUDIO),
      'POST /api/v1/recordings': (init) => {
        uploads.push(init);
        return { ok: false, status: 409 };
      },
      [`GET /api/v1/recordings/${RECORDING.id}/audio`]: () => bytes(AUDIO),
      ...change.routes,
    };
    const json = (value) => ({ ok: true, status: 200, json: async () => value });
    const bytes = (data) => ({ ok: true, status: 200, arrayBuffer: async () => data.slice().buffer });
    const page = {
      __PELLWICK_SHELL__: {
        invoke: async (command, args) => {
          if (!(command in commands)) return Promise.reject(`The command ${command} is not available yet in this version.`);
          return commands[command](args ?? {});
        },
      },
      quilloDesktopSnapshot: () => ({ state: 'idle' }),
    };
    const context = vm.createContext({
      window: page,
      document: { querySelector: (selector) => (change.unmounted && selector.startsWith('nav') ? null : {}) },
      fetch: async (path, init = {}) => {
        const route = routes[`${init.method ?? 'GET'} ${path}`];
        if (!route) throw new TypeError(`no route ${path}`);
        return route(init);
      },
      crypto: globalThis.crypto,
      TextEncoder,
      // The page's polls come at once; the script bounds them by count and by the wall clock.
      setTimeout: (callback) => setImmediate(callback),
      console: { log() {}, error() {} },
    });
    vm.runInContext(script, context);
    setTimeout(() => reject(new Error('no probe_result within 20 s')), 20_000).unref();
  });
}

const TABLE = [
  'owner_ready', 'page_mounted', 'api_health', 'desktop_setup', 'native_storage', 'raw_history_restored',
  'microphone_disabled', 'recovered_audio', 'native_registration', 'multipart_upload', 'identical_retained_audio',
  'storage_usage', 'storage_date_preview', 'storage_invalid_confirmation',
];
const RECORDING_CHECKS = ['recovered_audio', 'native_registration', 'multipart_upload', 'identical_retained_audio'];
const allTrue = (keys) => Object.fromEntries(keys.map((k) => [k, true]));

const cases = [
  ['every check passes, in the order of the table', {}, (r) => {
    assert.deepEqual(Object.entries(r.result), Object.entries(allTrue(TABLE)));
    // One upload: the recording's version-one metadata, then its audio as recording.wav.
    assert.equal(r.uploads.length, 1);
    const type = r.uploads[0].headers['content-type'];
    const boundary = /^multipart\/form-data; boundary=(.+)$/.exec(type)[1];
    const body = Buffer.from(r.uploads[0].body);
    const text = body.toString('latin1');
    const parts = text.split(`--${boundary}`);
    assert.equal(parts.length, 4);
    assert.equal(parts[3], '--\r\n');
    const [metaHead, metaBody] = parts[1].split('\r\n\r\n');
    assert.match(metaHead, /name="metadata"/);
    const { chunk_count: _ignored, ...sent } = RECORDING;
    assert.deepEqual(JSON.parse(metaBody.trimEnd()), { api_version: '1', data: sent });
    const [audioHead, audioBody] = parts[2].split('\r\n\r\n');
    assert.match(audioHead, /name="audio"; filename="recording.wav"/);
    assert.deepEqual(Buffer.from(audioBody.slice(0, -2), 'latin1'), Buffer.from(AUDIO));
  }],
  ['no native recording: the four recording checks are absent', { commands: { capture_list: () => [] } }, (r) => {
    assert.deepEqual(Object.entries(r.result), Object.entries(allTrue(TABLE.filter((k) => !RECORDING_CHECKS.includes(k)))));
  }],
  ['a page without section navigation is not mounted', { unmounted: true }, (r) => {
    assert.equal(r.result.page_mounted, false);
    assert.equal(r.result.owner_ready, true);
  }],
  ['refused commands fail their checks and the run goes on', {
    commands: {
      capture_list: () => Promise.reject('Saved audio unavailable.'),
      saved_attempts: () => [{ job: { status: { state: 'succeeded', result: { transcript: { raw_text: 'other' } } } } }],
      capture_start: () => null,
      storage_status: () => Promise.reject('Storage usage unavailable.'),
      storage_preview: () => ({ id: 'p', recordings: 2, jobs: 1, history: true, before_ms: 0 }),
      storage_clear: () => null,
    },
  }, (r) => {
    for (const key of ['native_storage', 'raw_history_restored', 'microphone_disabled', 'storage_usage',
      'storage_date_preview', 'storage_invalid_confirmation'])
      assert.equal(r.result[key], false, key);
    for (const key of RECORDING_CHECKS) assert.equal(key in r.result, false, key);
    assert.equal('exception' in r.result, false);
  }],
  ['a clearing that refuses for another reason than the unknown preview fails its check', {
    commands: { storage_clear: () => Promise.reject('The command storage_clear is not available yet in this version.') },
  }, (r) => {
    assert.deepEqual(Object.entries(r.result), Object.entries({ ...allTrue(TABLE), storage_invalid_confirmation: false }));
  }],
  ['retained audio that differs fails only that check', {
    routes: { [`GET /api/v1/recordings/${RECORDING.id}/audio`]: () => ({ ok: true, status: 200, arrayBuffer: async () => new Uint8Array([1]).buffer }) },
  }, (r) => {
    assert.deepEqual(Object.entries(r.result), Object.entries({ ...allTrue(TABLE), identical_retained_audio: false }));
  }],
  ['a step that throws keeps the earlier checks and ends with exception false', {
    routes: { 'GET /api/v1/setup': () => { throw new TypeError('network'); } },
  }, (r) => {
    assert.deepEqual(Object.entries(r.result), Object.entries({ owner_ready: true, page_mounted: true, api_health: true, exception: false }));
  }],
];

(async () => {
  let failed = 0;
  for (const [name, change, check] of cases) {
    try {
      check(await run(change));
      console.log(`ok - ${name}`);
    } catch (error) {
      failed++;
      console.log(`FAIL - ${name}\n${error.stack ?? error}`);
    }
  }
  process.exit(failed ? 1 : 0);
})();
