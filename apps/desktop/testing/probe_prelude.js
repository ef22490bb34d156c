// What every page probe of the display tests starts with: the tests put this file before the
// probe's own script in the one script the program injects into its pages.
// A line for the test, "PZTEST <json>", on the console the program logs.
const report = (key, value) => console.log('PZTEST ' + JSON.stringify({ key, value }));
// The one bound of a wait that has no reason for another: generous, so that a busy machine is slow
// but never failed, while a hang still ends the wait.
const WAIT_MS = 120000;
// The first truthy answer of `find`, asked every 50 ms for up to `ms`; null after that.
const until = async (find, ms = WAIT_MS) => {
  for (const end = performance.now() + ms; performance.now() < end; await new Promise((r) => setTimeout(r, 50))) {
    const found = find();
    if (found) return found;
  }
  return null;
};
