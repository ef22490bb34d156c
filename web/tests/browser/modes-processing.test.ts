// The processing panel in the reader's details against the real mode run routes, through the page
// adaptor: a job transcribed by the OpenAI stand-in, then processed with a Super mode whose first
// answer is lost in the browser after the route ran. "Retry same request" sends the same
// operation id, and the job keeps one attempt; an edited context field makes a new request.
import type { Route } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ARTIFACTS_DIR, Harness, routeBuiltPages } from './harness';
import { call, superOnStandIn, transcribedRecording } from './service-calls';
import { scriptShell } from './shell-fixture';

let harness: Harness;
beforeAll(async () => {
  harness = await Harness.start({ backend: 'adaptor' });
});
afterAll(async () => harness?.close());

describe('processing a saved dictation with a mode', () => {
  it('retries a lost answer with the same operation id and starts afresh after an edit', async () => {
    const setup = await harness.open('/');
    const { native, request, job, jobId } = await transcribedRecording(setup.page);
    const id = native.id;
    // Super on the OpenRouter stand-in, allowed to use the application context.
    await superOnStandIn(setup.page, { profile: { context: { application: true, selected_text: false, clipboard: false } }, catalogue: { active: 'super' } });
    await setup.context.close();

    const opened = await harness.open('/');
    const { page, problems } = opened;
    await routeBuiltPages(page);
    scriptShell(opened.host);
    opened.host.handlers.set('capture_list', () => ({ value: [native] }));
    opened.host.handlers.set('capture_get', (a) => ({ value: a.id === id ? native : null }));
    opened.host.handlers.set('saved_attempts', () => ({ value: [{ id, request, job, history: [] }] }));
    await page.reload();

    // The first processing answer is lost after the route ran: the page's request fails while the
    // same request, sent once from the page behind the test's back, reaches the service.
    const operations: string[] = [];
    let lose = true;
    await page.route('**/api/v1/jobs/*/processing', async (route: Route) => {
      const r = route.request();
      if (r.method() !== 'POST') return route.continue();
      const body = r.postData() ?? '';
      operations.push((JSON.parse(body) as { data: { operation_id: string } }).data.operation_id);
      if (!lose) return route.continue();
      lose = false;
      await page.evaluate(async ({ url, body }) => void (await fetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Test-Pass': '1' }, body })), { url: r.url(), body });
      return route.abort('connectionreset');
    });

    const reader = page.getByRole('article', { name: 'Transcript' });
    await reader.getByRole('region', { name: 'As spoken transcript' }).waitFor();
    await reader.getByRole('button', { name: 'Details' }).click();
    await reader.getByText('Process with a mode').click();
    await reader.getByLabel('Application context').fill('Mail — Draft to Dana');
    await reader.getByRole('button', { name: 'Process saved transcript' }).click();
    await reader.getByRole('button', { name: 'Retry same request' }).waitFor();
    await reader.getByRole('button', { name: 'Retry same request' }).click();
    await expect.poll(() => operations.length).toBe(3);
    // The route's own pass-through counted too: the page's two sends and the test's copy.
    expect(new Set(operations).size).toBe(1);
    await expect.poll(async () => ((await call(page, 'GET', `/api/v1/jobs/${jobId}/processing`)).body.data as unknown as unknown[]).length).toBe(1);
    await reader.getByRole('region', { name: /result$/ }).first().waitFor();
    await page.screenshot({ path: `${ARTIFACTS_DIR}/modes-processing-light.png` });

    // Once the attempt has ended, an edited field makes the next send a new request.
    await expect.poll(() => reader.getByText('Processing… the original transcript remains available.').count()).toBe(0);
    await reader.getByLabel('Application context').fill('Mail — Draft to Noa');
    await reader.getByRole('button', { name: 'Process saved transcript' }).click();
    await expect.poll(() => operations.length).toBe(4);
    expect(operations[3]).not.toBe(operations[0]);
    expect(problems.filter((p) => !p.includes('ERR_CONNECTION_RESET') && !p.includes('Failed to load resource'))).toEqual([]);

    // The same panel in the dark theme, with the attempts the route now lists.
    const dark = await harness.open('/', { theme: 'dark' });
    await routeBuiltPages(dark.page);
    scriptShell(dark.host);
    dark.host.handlers.set('capture_list', () => ({ value: [native] }));
    dark.host.handlers.set('capture_get', (a) => ({ value: a.id === id ? native : null }));
    dark.host.handlers.set('saved_attempts', () => ({ value: [{ id, request, job, history: [] }] }));
    await dark.page.reload();
    const darkReader = dark.page.getByRole('article', { name: 'Transcript' });
    await darkReader.getByRole('region', { name: 'As spoken transcript' }).waitFor();
    await darkReader.getByRole('button', { name: 'Details' }).click();
    await darkReader.getByText('Process with a mode').click();
    await darkReader.getByRole('region', { name: /result$/ }).first().waitFor();
    await darkReader.getByRole('button', { name: 'Process saved transcript' }).scrollIntoViewIfNeeded();
    await dark.page.screenshot({ path: `${ARTIFACTS_DIR}/modes-processing-dark.png` });
  });
});
