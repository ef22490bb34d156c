// The time from a keystroke in the settings search to the painted results, with every section
// mounted hidden and indexed (the first keystroke mounts them all). Reported, not bounded: what a
// busy machine takes is no fault of the page.
import { afterAll, beforeAll, describe, it } from 'vitest';
import { envelope } from './fake-api';
import { Harness } from './harness';
import { openSection } from './settings-fixture';

let harness: Harness;
beforeAll(async () => {
  harness = await Harness.start();
  harness.api.routes.set('GET /api/v1/modes/local-models', () => envelope({ supported: true, models: [], cpu_available: true, gpu_available: false, requested: 'automatic', last_execution: null }));
});
afterAll(async () => harness?.close());

describe('settings search', () => {
  it('paints the results of a keystroke', async () => {
    const { page, settings } = await openSection(harness, 'general');
    const field = settings.getByRole('searchbox', { name: 'Search settings' });
    await field.focus();
    // From the input event to the first frame after the results list shows the expected title.
    const measure = (title: string) =>
      page.evaluate(
        (t) =>
          new Promise<number>((done) => {
            const input = document.querySelector<HTMLInputElement>('input[aria-label="Search settings"]')!;
            let start = 0;
            const seen = () => [...document.querySelectorAll('[aria-label="Matching settings"] b')].some((b) => b.textContent === t);
            const observer = new MutationObserver(() => {
              if (start === 0 || !seen()) return;
              observer.disconnect();
              requestAnimationFrame(() => done(performance.now() - start));
            });
            observer.observe(document.body, { subtree: true, childList: true, characterData: true });
            input.addEventListener('input', () => (start = performance.now()), { once: true, capture: true });
          }),
        title,
      );
    const first = measure('Launch Pellwick Ziduvid at login');
    await field.fill('launch');
    const ms = await first;
    const again = measure('Dictation and notification sounds');
    await field.fill('notification sounds');
    const next = await again;
    console.log(`settings search: ${ms.toFixed(1)} ms from the first input (mounting and indexing every section) and ${next.toFixed(1)} ms from a later one to painted results`);
    await settings.getByRole('list', { name: 'Matching settings' }).getByText('Dictation and notification sounds').waitFor();
  });
});
