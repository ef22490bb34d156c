// Joined after dictation_probe.js by road_bench.sh when its dictations are started and stopped with
// the Record button on Home. Reports, as "PZTEST <json>" console lines of the main page:
//   - "record_at": where Home's Record button is on the page and its title ("Start dictation", or
//     "Stop and transcribe" while live), once it has stayed put with that title for half a second,
//     and again every half second while it stays: the benchmark clicks at the last place said
//     after the state it waits for, and its own state line and this one come in either order. On a
//     Home with no dictation yet, the first-use hero's "Try a dictation here" stands in for it
//     until the first one starts, said with that text as its title. Home grows with its list and
//     the dock with it, below the window's foot after a few dictations: a button out of view is
//     scrolled into it first, as the user would, and "scrolls" counts how often that was needed;
//   - "button_done": for each dictation that reaches success, when the page saw it (Date.now(),
//     the same clock as the benchmark's) and the text of its row on Home, which is where the
//     transcript of a dictation started in this window shows (it is copied, not pasted: the window
//     that had the focus at its start is this one);
//   - "click": each click the page gets, where and on what, and "alert": each text of Home's alert
//     line, so that a click that started nothing shows whether it reached the button.
(() => {
  if (location.pathname !== '/index.html') return;
  const report = (key, value) => console.log('PZTEST ' + JSON.stringify({ page: location.pathname, key, value }));
  const snapshot = () => (typeof window.quilloDesktopSnapshot === 'function' ? window.quilloDesktopSnapshot() : null);
  const rowText = (id) => document.querySelector(`.home-row-hit[data-row="${id}"] .home-row-text`)?.textContent.trim() ?? null;

  let seen = null; // the button's place and title at the last look
  let still = 0; // looks in a row that found it the same
  let said = null; // what was said last
  let since = 0; // looks since then
  const done = new Set();
  addEventListener(
    'click',
    (e) => {
      const on = e.target instanceof Element ? e.target.closest('button') ?? e.target : null;
      report('click', { x: e.clientX, y: e.clientY, on: on ? `${on.tagName.toLowerCase()}.${on.className} ${on.title ?? ''}`.trim() : null, disabled: Boolean(on?.matches?.(':disabled')) });
    },
    true,
  );
  let alerted = null;
  let scrolls = 0;
  setInterval(() => {
    const s = snapshot();
    if (s && s.state === 'success' && s.session_id && !done.has(s.session_id)) {
      const id = s.session_id;
      const at = Date.now();
      done.add(id);
      // The row takes its text once the history has the finished job.
      const began = performance.now();
      const look = setInterval(() => {
        const text = rowText(id);
        if ((text && text !== '') || performance.now() - began > 15000) {
          clearInterval(look);
          report('button_done', { session_id: id, at, text });
        }
      }, 50);
    }
    const alert = document.querySelector('.home [role="alert"]')?.textContent.trim() ?? null;
    if (alert !== alerted) {
      alerted = alert;
      if (alert !== null) report('alert', alert);
    }
    const button = document.querySelector('.home-dock button.record, .home-hero button.primary');
    let box = button?.getBoundingClientRect();
    if (button && box.width > 0 && (box.top < 0 || box.bottom > innerHeight)) {
      button.scrollIntoView({ block: 'center' });
      scrolls += 1;
      box = button.getBoundingClientRect();
    }
    const title = button ? button.title || button.textContent.trim() : '';
    const place = button && box.width > 0 ? `${Math.round(box.left + box.width / 2)},${Math.round(box.top + box.height / 2)},${title}` : null;
    still = place !== null && place === seen ? still + 1 : 0;
    seen = place;
    since += 1;
    if (still >= 25 && (place !== said || since >= 25)) {
      said = place;
      since = 0;
      const [x, y] = place.split(',', 2).map(Number);
      report('record_at', { x, y, title, scrolls });
    }
  }, 20);
})();
