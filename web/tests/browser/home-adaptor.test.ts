// The Home tab against the real API routes through the page adaptor: a recording uploaded to the
// service and transcribed by its OpenAI stand-in, then read in the reader, whose mode, mode
// provider, live-processing and processed-text reads and a cleanup are answered by the real routes. The native
// shell stays the scripted fake; it lists the same recording and the page's saved job for it.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Harness } from './harness';
import { steerText, superOnStandIn, textGenerations, transcribedRecording } from './service-calls';
import { scriptShell } from './shell-fixture';

let harness: Harness;
beforeAll(async () => {
  harness = await Harness.start({ backend: 'adaptor' });
});
afterAll(async () => harness?.close());

describe('Home on the real routes', () => {
  it('reads a job the OpenAI stand-in transcribed, with the real mode, live-processing, processed and cleanup routes', async () => {
    // The service's own state first: the stand-in's model chosen, a recording and its job, and
    // Super on the OpenRouter text stand-in.
    const setup = await harness.open('/');
    const { native, request, job, jobId } = await transcribedRecording(setup.page);
    const id = native.id;
    await superOnStandIn(setup.page);

    // The main window: the shell lists the recording and the page's store holds its job.
    const opened = await harness.open('/');
    const answers = new Map<string, number>();
    opened.page.on('response', (r) => {
      const path = new URL(r.url()).pathname;
      if (path.startsWith('/api/v1/modes') || path.startsWith(`/api/v1/jobs/${jobId}`)) answers.set(`${r.request().method()} ${path}`, r.status());
    });
    await opened.host.nextCall('saved_attempts');
    scriptShell(opened.host);
    opened.host.handlers.set('capture_list', () => ({ value: [native] }));
    opened.host.handlers.set('capture_get', (a) => ({ value: a.id === id ? native : null }));
    opened.host.handlers.set('saved_attempts', () => ({ value: [{ id, request, job, history: [] }] }));
    await opened.page.getByRole('button', { name: 'Retry now' }).click({ timeout: 5000 }).catch(() => {});
    const { page, problems } = opened;

    const reader = page.getByRole('article', { name: 'Transcript' });
    await expect(reader.getByRole('region', { name: 'As spoken transcript' }).textContent()).resolves.toBe('The stand-in heard this.');
    await page.getByRole('button', { name: /The stand-in heard this\.$/ }).waitFor();
    // The mode chip names the real catalogue's active mode.
    await expect.poll(() => page.getByRole('button', { name: 'Regular' }).isEnabled()).toBe(true);
    await expect
      .poll(() => Object.fromEntries(answers))
      .toMatchObject({
        'GET /api/v1/modes': 200,
        'GET /api/v1/modes/providers': 200,
        [`GET /api/v1/jobs/${jobId}/live-processing`]: 200,
        [`GET /api/v1/jobs/${jobId}/processed`]: 200,
      });

    // "Clean up" runs through the real cleanup route and the job's reads, on the first configured
    // choice, OpenAI's text model. The stand-in refuses it once: the reader says so and keeps the
    // transcript.
    await steerText(harness, 'refuse/openai');
    await reader.getByRole('button', { name: 'More actions' }).click();
    await page.getByRole('menuitem', { name: 'Clean up' }).click();
    await reader.getByText('Cleanup failed: Cleanup provider rejected the selected model or request.').waitFor();
    await expect(reader.getByRole('region', { name: 'As spoken transcript' }).textContent()).resolves.toBe('The stand-in heard this.');
    expect(answers.get(`POST /api/v1/jobs/${jobId}/cleanup`)).toBe(202);

    // Asked again, the stand-in cleans the spans it was sent (upper case) and the reader adds "Cleaned".
    await reader.getByRole('button', { name: 'More actions' }).click();
    await page.getByRole('menuitem', { name: 'Clean up' }).click();
    await reader.getByRole('radio', { name: 'Cleaned' }).click();
    await expect(reader.getByRole('region', { name: 'Cleaned transcript' }).textContent()).resolves.toBe('THE STAND-IN HEARD THIS.');
    const cleanups = (await textGenerations(harness)).filter((g) => g.service === 'openai').map((g) => JSON.parse(g.input) as unknown);
    expect(cleanups).toEqual([{ spans: ['The stand-in heard this.'] }, { spans: ['The stand-in heard this.'] }]);

    // "Polish" runs the Super profile on the OpenRouter stand-in, whose answer shows as "Polished"
    // with its changes against what was heard.
    await reader.getByRole('button', { name: 'Polish', exact: true }).click();
    await reader.getByRole('radio', { name: 'Polished' }).waitFor();
    await expect(reader.getByRole('region', { name: 'Polished transcript' }).textContent()).resolves.toBe('THE STAND-IN HEARD THIS.');
    const polished = (await textGenerations(harness)).filter((g) => g.service === 'openrouter').map((g) => JSON.parse(g.input) as { editable_spans: string[] });
    expect(polished.map((p) => p.editable_spans)).toEqual([['The stand-in heard this.']]);
    await reader.getByRole('button', { name: 'Show changes' }).click();
    const region = reader.getByRole('region', { name: 'Polished transcript' });
    const removed = await region.locator('del').allTextContents();
    const added = await region.locator('ins').allTextContents();
    expect(removed.join(' ')).toMatch(/The/);
    expect(added.join(' ')).toMatch(/THE/);
    // The diff keeps both texts whole: what stays plus what went is As spoken, plus what came is Polished.
    const shown = (kind: string) => region.locator('p').last().evaluate((p, kind) => [...p.children].filter((c) => c.tagName !== kind).map((c) => c.textContent).join(''), kind);
    await expect(shown('INS')).resolves.toBe('The stand-in heard this.');
    await expect(shown('DEL')).resolves.toBe('THE STAND-IN HEARD THIS.');
    expect(problems).toEqual([]);
  });
});
