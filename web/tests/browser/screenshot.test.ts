import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ARTIFACTS_DIR, Harness } from './harness';

let harness: Harness;
beforeAll(async () => {
  harness = await Harness.start();
  mkdirSync(ARTIFACTS_DIR, { recursive: true });
});
afterAll(async () => harness?.close());

const sample = readFileSync(new URL('./fixtures/rtl-sample.html', import.meta.url), 'utf8');
const sampleCss = readFileSync(new URL('./fixtures/sample.css', import.meta.url), 'utf8');

// The main page in a Hebrew interface, with elements that carry the mirrored rules.
describe.each([
  ['paper', 'light'],
  ['dark', 'dark'],
])('right-to-left sample in %s', (theme, kind) => {
  it('mirrors what logical properties cannot and keeps each transcript in its own direction', async () => {
    const { page, problems } = await harness.open('/', { theme, viewport: { width: 640, height: 420 } });
    await page.getByRole('heading', { name: 'Pellwick Ziduvid' }).waitFor();
    await page.addStyleTag({ content: sampleCss });
    await page.evaluate((html) => {
      document.documentElement.setAttribute('lang', 'he');
      document.documentElement.setAttribute('dir', 'rtl');
      const content = document.getElementById('app-content');
      if (content) content.innerHTML = html;
    }, sample);
    await page.evaluate(() => document.fonts.ready);
    expect(await page.evaluate(() => document.documentElement.dataset.themeKind)).toBe(kind);

    const style = (selector: string, property: string) =>
      page.evaluate(([s, p]) => getComputedStyle(document.querySelector(s as string) as Element).getPropertyValue(p as string), [selector, property]);
    expect(await style('.flip-rtl', 'transform')).toBe('matrix(-1, 0, 0, 1, 0, 0)');
    expect(await style('.accent-edge', 'box-shadow')).toMatch(/ -3px 0px 0px 0px inset$/);
    expect(await style('[data-sample="closed"]', 'transform')).toMatch(/^matrix\(-1, 1\.\d+e-16, -1\.\d+e-16, -1, 0, 0\)$|^matrix\(-1, 0, 0, -1, 0, 0\)$/);
    expect(await style('[data-sample="open"]', 'transform')).toMatch(/^matrix\(6\.\d+e-17, 1, -1, 6\.\d+e-17, 0, 0\)$|^matrix\(0, 1, -1, 0, 0, 0\)$/);
    expect(await style('[data-sample="hebrew"]', 'font-family')).toMatch(/^Assistant/);
    expect(await style('[data-sample="english"]', 'direction')).toBe('ltr');

    // The knob of a switch that is on sits at its left end in right-to-left.
    const knob = await page.evaluate(() => {
      const sw = document.querySelector('.switch') as HTMLElement;
      const box = sw.getBoundingClientRect();
      const after = getComputedStyle(sw, '::after');
      return { width: box.width, right: parseFloat(after.right), transform: after.transform };
    });
    expect(knob.transform).toBe('matrix(1, 0, 0, 1, -14, 0)');
    expect(knob.width - knob.right - 14 - 16).toBeCloseTo(2, 0);

    // The Hebrew transcript is pushed to the end side: its right edge meets the section's inner edge.
    const edges = await page.evaluate(() => {
      const row = (document.querySelector('.history-row') as HTMLElement).getBoundingClientRect();
      const hebrew = (document.querySelector('[data-sample="hebrew"]') as HTMLElement).getBoundingClientRect();
      return { rowRight: row.right, textRight: hebrew.right };
    });
    expect(edges.textRight).toBeCloseTo(edges.rowRight, 0);

    await page.screenshot({ path: join(ARTIFACTS_DIR, `main-rtl-${theme}.png`) });
    expect(problems).toEqual([]);
  });
});
