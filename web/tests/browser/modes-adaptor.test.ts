// The modes editor against the real mode routes, through the page adaptor: the scripted shell's
// `modes_save` forwards the draft to PUT /api/v1/modes of the adaptor (the same save as the native
// command), so revision conflicts are the real ones; previews run on the OpenRouter text stand-in.
// Only the shortcut checks of the native command stay out of the picture.
import { readFileSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { FakeHost } from './fake-host';
import { ARTIFACTS_DIR as ARTIFACTS, Harness, routeBuiltPages } from './harness';
import { STAND_IN_TEXT_MODEL, steerText, superOnStandIn, textGenerations, transcribedRecording, type Transcribed } from './service-calls';

const MODEL = STAND_IN_TEXT_MODEL;

function scriptShell(host: FakeHost, page: Page) {
  const status = { active: false, id: null, elapsed: 0, saved_bytes: 0, error: null, rms: 0, peak: 0, level_sequence: 0, drain_confirmed: false, listening: false };
  const h = host.handlers;
  h.set('saved_attempts', () => ({ value: [] }));
  h.set('capture_list', () => ({ value: [] }));
  h.set('capture_get', () => ({ value: null }));
  h.set('capture_status', () => ({ value: status }));
  h.set('session_event', () => ({ value: null }));
  h.set('session_waiting', () => ({ value: null }));
  h.set('modes_save', async (args) => {
    const answer = await page.evaluate(async (settings) => {
      const response = await fetch('/api/v1/modes', { method: 'PUT', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ api_version: '1', data: settings }) });
      return (await response.json()) as { data?: unknown; error?: { message: string } };
    }, args.settings);
    return answer.error !== undefined ? { refuse: answer.error.message } : { value: answer.data };
  });
}

let harness: Harness;
// Every page's context is closed after its case, so idle editors do not poll on behind the next.
const contexts: { close(): Promise<void> }[] = [];

async function openModes(theme?: string): Promise<{ page: Page; host: FakeHost; problems: string[]; context: { close(): Promise<void> } }> {
  const opened = await harness.open('/', { viewport: { width: 1100, height: 800 }, ...(theme === undefined ? {} : { theme }) });
  contexts.push(opened.context);
  await routeBuiltPages(opened.page);
  scriptShell(opened.host, opened.page);
  await opened.page.goto(new URL('/?settings=modes', opened.page.url()).toString());
  await opened.page.getByRole('radiogroup', { name: 'Mode to edit' }).waitFor();
  return opened;
}

const stored = (page: Page) => page.evaluate(async () => ((await (await fetch('/api/v1/modes')).json()) as { data: { revision: number; active: string; profiles: { id: string; name: string; revision: number; shortcut: string | null; instructions: string }[] } }).data);

async function chooseSuperModel(page: Page) {
  await page.getByRole('radio', { name: /^Super/ }).first().click();
  await page.getByLabel('Text-processing model').selectOption(`openrouter/${MODEL}`);
}

beforeAll(async () => {
  harness = await Harness.start({ backend: 'adaptor' });
});
afterEach(async () => {
  await Promise.all(contexts.splice(0).map((c) => c.close()));
});
afterAll(async () => harness?.close());

// The contrast ratio of an element's text on what shows behind it: its own background, laid over
// its ancestors' down to the first opaque one.
function textContrast(element: Element): number {
  const rgba = (css: string): number[] => {
    const [r = 0, g = 0, b = 0, a = 1] = (css.match(/[\d.]+/g) ?? []).map(Number);
    return [r, g, b, a];
  };
  const over = (top: number[], below: number[]) => top.slice(0, 3).map((c, i) => c * top[3]! + below[i]! * (1 - top[3]!)).concat(1);
  const layers: number[][] = [];
  for (let e: Element | null = element; e !== null; e = e.parentElement) {
    const layer = rgba(getComputedStyle(e).backgroundColor);
    if (layer[3]! > 0) layers.push(layer);
    if (layer[3] === 1) break;
  }
  const back = layers.reduceRight((below, top) => over(top, below), [255, 255, 255, 1]);
  const text = over(rgba(getComputedStyle(element).color), back);
  const luminance = (c: number[]) =>
    c.slice(0, 3).map((v) => (v / 255 <= 0.04045 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4)).reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i]!, 0);
  const [light, dark] = [luminance(text), luminance(back)].sort((x, y) => y - x);
  return (light! + 0.05) / (dark! + 0.05);
}

describe.each(['paper', 'light', 'dark'])('mode cards in the %s theme', (theme) => {
  it('show their whole name and subtitle inside the card', async () => {
    const { page, problems } = await openModes(theme);
    const cards = page.getByRole('radiogroup', { name: 'Mode to edit' });
    await cards.getByText('Default', { exact: true }).waitFor();
    await page.screenshot({ path: `${ARTIFACTS}/modes-cards-${theme}.png` });
    const spills = await cards.evaluate((group) =>
      [...group.querySelectorAll('[role="radio"]')].flatMap((card) => {
        const box = card.getBoundingClientRect();
        return [...card.querySelectorAll('b, span')].flatMap((text) => {
          const r = text.getBoundingClientRect();
          const clipped = text.scrollWidth > text.clientWidth && getComputedStyle(text).display !== 'inline';
          return clipped || r.left < box.left - 0.5 || r.right > box.right + 0.5 ? [text.textContent] : [];
        });
      }),
    );
    expect(spills).toEqual([]);
    expect(problems).toEqual([]);
  });

  it('mark the default with a badge whose text meets AA contrast, on the card and the heading', async () => {
    const { page } = await openModes(theme);
    await page.getByRole('radiogroup', { name: 'Mode to edit' }).getByText('Default', { exact: true }).waitFor();
    const ratios = await page.locator('.modes-badge').evaluateAll((all, measure) => all.map((b) => new Function(`return (${measure})`)()(b) as number), textContrast.toString());
    expect(ratios).toHaveLength(2);
    for (const ratio of ratios) expect(ratio).toBeGreaterThanOrEqual(4.5);
  });
});

describe('modes editor through the real routes', () => {
  it('saves an edited Super profile made the default, and the notice names it', async () => {
    const { page, problems } = await openModes();
    await chooseSuperModel(page);
    await page.getByLabel('Default recording mode').selectOption('super');
    await page.getByText('Advanced settings').click();
    await page.getByLabel('Instructions').fill('Keep every question. Polish the rest.');
    await expect.poll(() => page.getByRole('region', { name: 'Unsaved mode changes' }).isVisible()).toBe(true);
    await page.getByRole('button', { name: 'Save changes' }).click();
    await page.getByRole('status').filter({ hasText: 'Saved. Super is your default recording mode.' }).waitFor();
    const after = await stored(page);
    expect(after.active).toBe('super');
    expect(after.profiles.find((p) => p.id === 'super')?.instructions).toBe('Keep every question. Polish the rest.');
    expect(await page.getByRole('region', { name: 'Unsaved mode changes' }).count()).toBe(0);
    expect(problems).toEqual([]);
  });

  it('refuses a save over a catalogue another window saved first, and reloads on request', async () => {
    const first = await openModes();
    const second = await openModes();
    await first.page.getByRole('radio', { name: /^Super/ }).click();
    await first.page.getByText('Advanced settings').click();
    await first.page.getByLabel('Name', { exact: true }).fill('Super from the first tab');
    await second.page.getByRole('radio', { name: /^Super/ }).click();
    await second.page.getByText('Advanced settings').click();
    await second.page.getByLabel('Name', { exact: true }).fill('Super from the second tab');
    await second.page.getByRole('button', { name: 'Save changes' }).click();
    await second.page.getByText(/is your default recording mode\.$/).waitFor();

    await first.page.getByRole('button', { name: 'Save changes' }).click();
    const bar = first.page.getByRole('region', { name: 'Unsaved mode changes' });
    await bar.getByText('Modes changed in another window. Reload before saving.').waitFor();
    await bar.getByRole('button', { name: 'Reload and discard draft' }).click();
    await expect.poll(() => bar.count()).toBe(0);
    await first.page.getByRole('radio', { name: /^Super from the second tab/ }).waitFor();
    expect((await stored(first.page)).profiles.find((p) => p.id === 'super')?.name).toBe('Super from the second tab');
  });

  it('exports the unsaved draft, and importing it adds copies with new ids, revision 1 and no shortcuts', async () => {
    const { page } = await openModes();
    const before = await stored(page);
    await page.getByRole('radio', { name: /^Command/ }).click();
    await page.getByText('Advanced settings').click();
    await page.getByLabel('Name', { exact: true }).fill('Draft only');
    await page.getByText('Manage profiles').click();
    const download = page.waitForEvent('download');
    await page.getByRole('button', { name: 'Export modes' }).click();
    const file = await download;
    expect(file.suggestedFilename()).toBe('quillo-modes.json');
    const text = readFileSync((await file.path())!, 'utf8');
    const exported = JSON.parse(text) as { api_version: string; data: { profiles: { id: string; name: string }[] } };
    expect(exported.api_version).toBe('1');
    expect(exported.data.profiles.map((p) => p.name)).toContain('Draft only');

    // A button drawn as the other actions are, opening the file choice.
    const look = (name: string) =>
      page.getByRole('button', { name }).evaluate((b) => {
        const c = getComputedStyle(b);
        return [c.backgroundColor, c.borderTopColor, c.borderTopWidth, c.borderRadius, c.paddingInlineStart, Math.round(b.getBoundingClientRect().height)].join(' ');
      });
    expect(await look('Import as new profiles')).toBe(await look('Export modes'));
    await page.getByRole('button', { name: 'Export modes' }).evaluate((b) => b.scrollIntoView({ block: 'center' }));
    await page.screenshot({ path: `${ARTIFACTS}/modes-manage-profiles.png` });
    const chooser = page.waitForEvent('filechooser');
    await page.getByRole('button', { name: 'Import as new profiles' }).click();
    await (await chooser).setFiles({ name: 'quillo-modes.json', mimeType: 'application/json', buffer: Buffer.from(text) });
    await page.getByRole('status').filter({ hasText: 'Imported as new profiles. Review and save to apply.' }).waitFor();
    await page.getByRole('button', { name: 'Save changes' }).click();
    await page.getByText(/is your default recording mode\.$/).waitFor();
    const after = await stored(page);
    const added = after.profiles.slice(before.profiles.length);
    expect(added).toHaveLength(exported.data.profiles.length);
    const oldIds = new Set(before.profiles.map((p) => p.id));
    for (const p of added) {
      expect(oldIds.has(p.id)).toBe(false);
      expect(p.revision).toBe(1);
      expect(p.shortcut).toBeNull();
    }
    expect(added.map((p) => p.name)).toContain('Draft only');
  });

  // The check sample keeps its Hebrew word through a good answer. An answer of "ok" drops it, so the
  // real validation refuses that one: what shows is the route's own sentence behind the check's prefix.
  it('checks the primary model through the preview route with the model under check alone', async () => {
    const { page } = await openModes();
    await chooseSuperModel(page);
    await steerText(harness, 'answer/openrouter', '{"text":"ok"}');
    const sent = page.waitForRequest('**/api/v1/modes/preview');
    await page.getByRole('button', { name: 'Check primary' }).click();
    const body = JSON.parse((await sent).postData() ?? '{}') as { data: { text: string; job_id: unknown; context: unknown; profile: Record<string, unknown> } };
    expect(body.data).toMatchObject({ text: 'שלום hello i wanted to confirm our meeting tomorrow', job_id: null, context: { application: '', selected_text: '', clipboard: '' } });
    expect(body.data.profile).toMatchObject({ kind: 'super', text_model: { provider: 'openrouter', model: MODEL }, fallback_model: null, process_while_speaking: false });
    await page.getByRole('alert').filter({ hasText: /^Primary check failed: The text model returned invalid segments or removed an input language\./ }).waitFor();

    // Checked again, the stand-in answers the spans it was sent, and the check passes.
    const before = (await textGenerations(harness)).length;
    await page.getByRole('button', { name: 'Check primary' }).click();
    await page.getByRole('status').filter({ hasText: `Primary sample succeeded with ${MODEL}.` }).waitFor();
    const sentSpans = (await textGenerations(harness)).slice(before).map((g) => [g.service, (JSON.parse(g.input) as { editable_spans: string[] }).editable_spans.join('')]);
    expect(sentSpans).toEqual([['openrouter', expect.stringContaining('hello i wanted to confirm our meeting tomorrow')]]);
  });

  // The preview answers are the test's own here, so that the first can be held while the second
  // shows: each echoes its sample.
  it('shows only the newest of two "Try this mode" runs', async () => {
    const { page } = await openModes();
    await chooseSuperModel(page);
    let releaseFirst: () => void = () => undefined;
    const held = new Promise<void>((resolve) => (releaseFirst = resolve));
    let firstDelivered: Promise<void> | null = null;
    await page.route('**/api/v1/modes/preview', async (route) => {
      const sent = JSON.parse(route.request().postData() ?? '{}') as { data: { text: string } };
      const body = JSON.stringify({ api_version: '1', data: { text: sent.data.text.toUpperCase(), input_text: sent.data.text, diagnostics: { processing_ms: 1234 } } });
      if (firstDelivered === null) {
        firstDelivered = held.then(() => route.fulfill({ status: 200, contentType: 'application/json', body }));
        return firstDelivered;
      }
      return route.fulfill({ status: 200, contentType: 'application/json', body });
    });
    await page.getByText('Try this mode').click();
    await page.getByLabel('Dictated text').fill('first sample about apples');
    await page.getByRole('button', { name: 'Preview result' }).click();
    await page.getByRole('button', { name: 'Processing sample…' }).waitFor();
    // Leaving the profile and coming back starts the disclosure afresh; the first run is stale.
    await page.getByRole('radio', { name: /^Regular/ }).first().click();
    await page.getByRole('radio', { name: /^Super/ }).first().click();
    await page.getByText('Try this mode').click();
    await page.getByLabel('Dictated text').fill('second sample about pears');
    await page.getByRole('button', { name: 'Preview result' }).click();
    const result = page.locator('.modes-try-result');
    await result.getByText('SECOND SAMPLE ABOUT PEARS', { exact: true }).waitFor();
    expect(await result.getByText('Result · 1.23 s').count()).toBe(1);
    releaseFirst();
    await firstDelivered;
    await page.evaluate(() => new Promise((resolve) => setTimeout(() => requestAnimationFrame(resolve), 50)));
    expect(await result.getByText('FIRST SAMPLE ABOUT APPLES', { exact: true }).count()).toBe(0);
    expect(await result.getByText('SECOND SAMPLE ABOUT PEARS', { exact: true }).count()).toBe(1);
    expect(await page.getByRole('button', { name: 'Preview result' }).isEnabled()).toBe(true);
  });

  // Two windows: one tries a mode while the other compares prompt versions over a saved transcript.
  // The stand-in holds every generation, so the other window's preview and the comparison's first
  // task hold both permits and the second task is refused as busy; once the stand-in lets go, that
  // task is sent again and the table still has every result.
  it('ends a comparison with every result while a preview from another window holds a permit', async () => {
    // A saved transcript, and Super with the longest polishing wait, so that the held previews stay
    // within their deadline however slowly the browser moves.
    const setup = await harness.open('/');
    contexts.push(setup.context);
    const sample: Transcribed = await transcribedRecording(setup.page);
    await superOnStandIn(setup.page, { profile: { polish_timeout_ms: 15_000 } });
    const elsewhere = await openModes();
    const { page, host } = await openModes();
    host.handlers.set('saved_attempts', () => ({ value: [{ id: sample.native.id, request: sample.request, job: sample.job, history: [] }] }));
    await chooseSuperModel(page);
    await page.getByText('Advanced settings').click();
    await page.getByRole('button', { name: /^Compare prompt versions/ }).click();
    const dialog = page.getByRole('dialog', { name: 'Compare prompt versions' });
    await dialog.getByLabel('Save the current draft as a version').fill('Second look');
    await dialog.getByRole('button', { name: 'Save version' }).click();
    await dialog.getByText('1 of your 1 saved transcripts, newest first. 2 requests.').waitFor();

    const before = (await textGenerations(harness)).length;
    await steerText(harness, 'hold');
    try {
      await chooseSuperModel(elsewhere.page);
      await elsewhere.page.getByText('Try this mode').click();
      await elsewhere.page.getByLabel('Dictated text').fill('a sample tried in another window');
      await elsewhere.page.getByRole('button', { name: 'Preview result' }).click();
      await expect.poll(async () => (await textGenerations(harness)).slice(before).some((g) => g.input.includes('a sample tried in another window'))).toBe(true);

      const busy = page.waitForResponse(async (r) => r.url().endsWith('/api/v1/modes/preview') && !r.ok() && (await r.text()).includes('A mode preview is already running. Try again shortly.'));
      await dialog.getByRole('button', { name: 'Run comparison' }).click();
      await busy;
    } finally {
      await steerText(harness, 'release');
    }

    await dialog.getByRole('button', { name: 'Run comparison' }).waitFor();
    expect(await dialog.getByRole('alert').allTextContents()).toEqual([]);
    await expect(dialog.locator('.modes-table tbody tr').allTextContents()).resolves.toEqual([expect.stringMatching(/^Current draft /), expect.stringMatching(/^Second look /)]);
    await expect(dialog.locator('.modes-compare-result p').allTextContents()).resolves.toEqual(['THE STAND-IN HEARD THIS.', 'THE STAND-IN HEARD THIS.']);
    await elsewhere.page.locator('.modes-try-result').getByText('A SAMPLE TRIED IN ANOTHER WINDOW', { exact: true }).waitFor();
    // The stand-in saw the other window's sample once and the saved transcript once per version:
    // the busy refusal never reached it.
    const inputs = (await textGenerations(harness)).slice(before).map((g) => (JSON.parse(g.input) as { editable_spans: string[] }).editable_spans.join(''));
    expect(inputs.sort()).toEqual(['The stand-in heard this.', 'The stand-in heard this.', 'a sample tried in another window']);
  });

  // The service asks OpenRouter itself for a model's hosts (no stand-in base reaches that lookup),
  // so the host list is the test's own here.
  it('lists the hosts of an OpenRouter model to pin; screenshots light and dark', async () => {
    const hosts = [
      { tag: 'stand-in/fp8', name: 'Stand-in Swift', uptime: 99.5, quantization: 'fp8' },
      { tag: 'stand-in/bf16', name: 'Stand-in Steady', uptime: 97.25, quantization: 'bf16' },
      { tag: 'other-host', name: 'Other Host', uptime: null, quantization: null },
    ];
    for (const theme of ['light', 'dark']) {
      const { page } = await openModes(theme);
      const asked: string[] = [];
      await page.route('**/api/v1/modes/custom-models/hosts', (route) => {
        asked.push((JSON.parse(route.request().postData() ?? '{}') as { data: { model: string } }).data.model);
        return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ api_version: '1', data: hosts }) });
      });
      await page.getByRole('button', { name: 'Manage custom models' }).click();
      const dialog = page.getByRole('dialog', { name: 'Custom text models' });
      await dialog.getByLabel('Provider', { exact: true }).selectOption('openrouter');
      await dialog.getByLabel('Model ID').fill('publisher/stand-in-model');
      await dialog.locator('summary', { hasText: 'Hosts' }).click();
      await dialog.getByLabel('Which hosts may serve it').selectOption('only');
      await dialog.getByLabel('Stand-in Swift stand-in/fp8 · fp8 · 99.5% up').check();
      await dialog.getByLabel('Other Host other-host').waitFor();
      expect(asked).toEqual(['publisher/stand-in-model']);
      await page.screenshot({ path: `${ARTIFACTS}/modes-hosts-${theme}.png` });
    }
  });

  it('guards an unsaved draft: Escape asks, "Keep editing" returns, and API keys and back keep draft and scroll', async () => {
    const { page } = await openModes();
    await page.getByRole('radio', { name: /^Super/ }).first().click();
    await page.getByText('Advanced settings').click();
    await page.getByLabel('Name', { exact: true }).fill('Guarded draft');
    await page.getByRole('region', { name: 'Unsaved mode changes' }).waitFor();
    await page.keyboard.press('Escape');
    const ask = page.getByRole('dialog', { name: 'Unsaved mode changes' });
    await ask.waitFor();
    await ask.getByRole('button', { name: 'Keep editing' }).click();
    await expect.poll(() => ask.count()).toBe(0);
    expect(await page.getByLabel('Name', { exact: true }).inputValue()).toBe('Guarded draft');

    const panel = page.locator('.settings-panel');
    await panel.evaluate((el) => (el.scrollTop = 240));
    const scrolled = await panel.evaluate((el) => el.scrollTop);
    expect(scrolled).toBeGreaterThan(0);
    await page.getByRole('button', { name: 'Manage custom models' }).click();
    const dialog = page.getByRole('dialog', { name: 'Custom text models' });
    await dialog.getByLabel('Provider', { exact: true }).selectOption('gemini');
    await dialog.getByRole('button', { name: 'Set up Gemini key' }).click();
    await page.getByRole('button', { name: 'Back to Modes' }).click();
    expect(await page.getByLabel('Name', { exact: true }).inputValue()).toBe('Guarded draft');
    await expect.poll(() => panel.evaluate((el) => el.scrollTop)).toBe(scrolled);
  });

  it('works by keyboard alone and keeps Hebrew in its direction; screenshots light and dark', async () => {
    for (const theme of ['light', 'dark']) {
      const { page, problems } = await openModes(theme);
      // Keyboard only: the default mode, then the instructions, then save.
      await page.getByLabel('Default recording mode').focus();
      await page.keyboard.press('Home');
      await page.keyboard.press('ArrowDown');
      expect(await page.getByLabel('Default recording mode').inputValue()).toBe('super');
      await page.getByRole('radio', { name: /^Super/ }).first().focus();
      await page.keyboard.press('Enter');
      await page.getByLabel('Text-processing model').selectOption(`openrouter/${MODEL}`);
      await page.locator('summary', { hasText: 'Advanced settings' }).focus();
      await page.keyboard.press('Enter');
      await page.getByLabel('Instructions').focus();
      await page.keyboard.press('Control+A');
      // A sentence per round: the second round starts from what the first one saved.
      await page.keyboard.type(theme === 'light' ? 'שמור על כל שאלה.' : 'אל תשמיט אף שאלה.');
      await page.locator('summary', { hasText: 'Try this mode' }).focus();
      await page.keyboard.press('Enter');
      await page.getByLabel('Dictated text').fill('אני צריך חלב ולחם');
      for (const field of ['Instructions', 'Dictated text']) {
        expect(await page.getByLabel(field).evaluate((el) => getComputedStyle(el).direction)).toBe('rtl');
      }
      await page.screenshot({ path: `${ARTIFACTS}/modes-editor-${theme}.png`, fullPage: false });
      await page.getByRole('button', { name: 'Manage custom models' }).click();
      await page.getByRole('dialog', { name: 'Custom text models' }).getByText(/No custom models yet\.|Custom models/).first().waitFor();
      await page.screenshot({ path: `${ARTIFACTS}/modes-custom-${theme}.png` });
      await page.keyboard.press('Escape');
      await page.getByRole('button', { name: /^Compare prompt versions/ }).click();
      await page.getByRole('dialog', { name: 'Compare prompt versions' }).getByText(/saved transcripts, newest first/).waitFor();
      await page.screenshot({ path: `${ARTIFACTS}/modes-compare-${theme}.png` });
      await page.keyboard.press('Escape');
      await page.getByRole('dialog', { name: 'Compare prompt versions' }).waitFor({ state: 'detached' });
      const save = page.getByRole('button', { name: 'Save changes' });
      await save.focus();
      await page.keyboard.press('Enter');
      await page.getByText(/is your default recording mode\.$/).waitFor();
      expect(problems).toEqual([]);
    }
  }, 180_000);
});

