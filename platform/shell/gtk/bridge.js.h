// The script every page gets before its own scripts run: the one global object the pages use for
// IPC calls and events (window.__PELLWICK_SHELL__, the name the pages look for). Answers come back as text: "1" and the JSON value, or
// "0" and the refusal sentence, which the promise rejects with. The same channel carries the one
// shell command a page may ask for itself, a window drag.
#pragma once

namespace platform::shell::gtk {

inline constexpr const char* kBridgeScript = R"js((() => {
  if (window.__PELLWICK_SHELL__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.pz;
  if (!handler) return;
  const listeners = new Map();
  const api = {
    invoke(command, args) {
      let text;
      try { text = JSON.stringify(args === undefined ? {} : args); } catch (e) { return Promise.reject('Invalid arguments.'); }
      return handler.postMessage({ c: String(command), a: text }).then((answer) => {
        if (typeof answer !== 'string' || answer.length === 0) throw 'Invalid answer.';
        if (answer[0] === '1') return JSON.parse(answer.slice(1));
        throw answer.slice(1);
      });
    },
    listen(event, callback) {
      const name = String(event);
      if (!listeners.has(name)) listeners.set(name, new Set());
      const entry = (payload) => callback({ event: name, payload });
      listeners.get(name).add(entry);
      return Promise.resolve(() => { listeners.get(name).delete(entry); });
    },
    __emit(event, payload) {
      for (const entry of Array.from(listeners.get(event) || [])) {
        try { entry(payload); } catch (e) { console.error(e); }
      }
    },
  };
  Object.defineProperty(window, '__PELLWICK_SHELL__', { value: Object.freeze(api) });
  // A primary press in a drag region hands the move to the window manager, as a native title
  // bar would. The nearest marked element decides: "false" (a tab, a button) never drags, "deep"
  // drags for everything inside it, and any other value drags only on the element itself. A double
  // press is left to the page.
  document.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || event.detail > 1) return;
    for (let at = event.target instanceof Element ? event.target : null; at; at = at.parentElement) {
      const mode = at.getAttribute('data-shell-drag-region');
      if (mode === null) continue;
      if (mode === 'false' || (mode !== 'deep' && at !== event.target)) return;
      event.preventDefault();
      handler.postMessage({ drag: true }).catch(() => {});
      return;
    }
  }, true);
})();)js";

}  // namespace platform::shell::gtk
