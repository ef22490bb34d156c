// First paint of the main window: navigation start to first contentful paint, with the stored theme
// on the document before it.
import { afterAll, beforeAll, expect, it } from 'vitest';
import { Harness } from './harness';

let harness: Harness;
beforeAll(async () => {
  harness = await Harness.start();
});
afterAll(async () => harness?.close());

it('applies the stored theme before the first contentful paint', async () => {
  const { page } = await harness.open('/', { theme: 'nord', beforeLoad: () =>
    new MutationObserver((_m, observer) => {
      if (document.documentElement?.dataset.theme !== undefined) {
        (window as unknown as { themedAt: number }).themedAt = performance.now();
        observer.disconnect();
      }
    }).observe(document, { attributes: true, subtree: true, attributeFilter: ['data-theme'] }) });
  const seen = await page.evaluate(
    () =>
      new Promise<{ fcp: number }>((resolve) => {
        const done = (entry: PerformanceEntry) => resolve({ fcp: entry.startTime });
        const existing = performance.getEntriesByName('first-contentful-paint')[0];
        if (existing) done(existing);
        else
          new PerformanceObserver((list) => {
            const fcp = list.getEntriesByName('first-contentful-paint')[0];
            if (fcp) done(fcp);
          }).observe({ type: 'paint', buffered: true });
      }),
  );
  // The theme is set by the page's first script, which runs before anything is drawn.
  expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe('nord');
  const themedAt = await page.evaluate(() => (window as unknown as { themedAt?: number }).themedAt ?? null);
  expect(themedAt).not.toBeNull();
  expect(themedAt!).toBeLessThanOrEqual(seen.fcp);
  console.log(`first contentful paint of the main window: ${seen.fcp.toFixed(1)} ms after navigation start (theme applied at ${themedAt!.toFixed(1)} ms)`);
});
