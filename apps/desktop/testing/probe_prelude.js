// What every page probe of the display tests starts with: the tests put this file before the
// probe's own script in the one script the program injects into its pages.
// A line for the test, "PZTEST <json>", on the console the program logs.
const report = (key, value) => console.log('PZTEST ' + JSON.stringify({ key, value }));
// The first truthy answer of `find`, asked every 50 ms for up to `ms`; null after that.
const until = async (find, ms) => {
  for (const end = performance.now() + ms; performance.now() < end; await new Promise((r) => setTimeout(r, 50))) {
    const found = find();
    if (found) return found;
  }
  return null;
};
