// Injected into every page by stream_xvfb_test.sh, which fills in @ID@ and @WAIT_MS@. The main page
// fetches the native recording @ID@ in parts (Range requests) and reads each through a ReadableStream
// reader into a block digest (SubtleCrypto digests only whole buffers, and a SHA-256 written in JavaScript is too slow
// on a loaded machine), holding one MiB at a time.
// Reports on the console as "PZSTREAM <json>" lines: "ready" once loaded, "start" as the fetch
// begins (@WAIT_MS@ later, the test's window for the idle figure), "progress" every 128 MiB, and
// "done" with the byte count, the digest and the time, or "error".
(() => {
  if (location.pathname !== '/index.html') return;
  const report = (key, value) => console.log('PZSTREAM ' + JSON.stringify({ key, value }));

  const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');

  // The digest of a byte stream fed in pieces of any size: SHA-256 of each whole MiB (the last
  // block may be shorter), then SHA-256 over those digests in order. Any byte changed, lost, added
  // or moved changes it, and SubtleCrypto hashes at native speed, so the page keeps pace with the
  // stream while holding one MiB.
  const kBlock = 1 << 20;
  class BlockDigest {
    constructor() {
      this.block = new Uint8Array(kBlock);
      this.fill = 0;
      this.digests = [];
    }
    async flush() {
      this.digests.push(new Uint8Array(await crypto.subtle.digest('SHA-256', this.block.subarray(0, this.fill))));
      this.fill = 0;
    }
    async update(bytes) {
      for (let at = 0; at < bytes.length; ) {
        const n = Math.min(kBlock - this.fill, bytes.length - at);
        this.block.set(bytes.subarray(at, at + n), this.fill);
        this.fill += n;
        at += n;
        if (this.fill === kBlock) await this.flush();
      }
    }
    async finish() {
      if (this.fill > 0) await this.flush();
      const all = new Uint8Array(this.digests.length * 32);
      this.digests.forEach((d, i) => all.set(d, i * 32));
      return hex(new Uint8Array(await crypto.subtle.digest('SHA-256', all)));
    }
  }

  const run = async () => {
    report('ready', true);
    await new Promise((resolve) => setTimeout(resolve, @WAIT_MS@));
    report('start', true);
    const started = performance.now();
    try {
      // In parts of 8 MiB, one after the other, as a player reads a long recording: WebKit pulls a
      // custom-scheme answer from the application as fast as it can, whatever the page has taken, so
      // a part is what the application may hold for a page that reads slower than it is sent.
      const kPart = 8 * 1024 * 1024;
      const digest = new BlockDigest();
      let bytes = 0, chunks = 0, next = 128 * 1024 * 1024, total = Infinity;
      while (bytes < total) {
        const response = await fetch('/native/audio/@ID@', {
          headers: { Range: 'bytes=' + bytes + '-' + (bytes + kPart - 1) },
        });
        if (response.status !== 206) throw new Error('status ' + response.status);
        const range = /^bytes (\d+)-(\d+)\/(\d+)$/.exec(response.headers.get('content-range') || '');
        if (!range || Number(range[1]) !== bytes) throw new Error('content-range ' + response.headers.get('content-range'));
        total = Number(range[3]);
        const reader = response.body.getReader();
        for (;;) {
          const { done, value } = await reader.read();
          if (done) break;
          await digest.update(value);
          bytes += value.length;
          chunks += 1;
          if (bytes >= next) {
            report('progress', bytes);
            next += 128 * 1024 * 1024;
          }
        }
        if (bytes !== Number(range[2]) + 1) throw new Error('part ended at ' + bytes + ', not ' + (Number(range[2]) + 1));
      }
      report('done', { bytes, chunks, digest: await digest.finish(), ms: Math.round(performance.now() - started) });
    } catch (e) {
      report('error', String(e));
    }
  };
  if (document.readyState === 'complete') run();
  else window.addEventListener('load', run, { once: true });
})();
