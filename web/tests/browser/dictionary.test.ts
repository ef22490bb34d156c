// The dictionary tab in Chromium, by role and visible text, against the real dictionary route
// through the page adaptor (its ETag and If-Match rules, and the ids it gives new entries): saving,
// a second writer's conflict (the test's own PUT through the adaptor) and its review, a failed save
// and its retry, sync reloads, the keyboard rules, a failed load, and screenshots of each section,
// the conflict review and the snippet preview in both themes and in Hebrew, and an entry an older
// build stored that draws as nothing.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { FakeHost } from './fake-host';
import { ARTIFACTS_DIR, Harness, routeBuiltPages, WAIT_MS, type OpenOptions } from './harness';

let harness: Harness;
beforeAll(async () => {
  harness = await Harness.start({ backend: 'adaptor' });
  mkdirSync(ARTIFACTS_DIR, { recursive: true });
});
afterAll(async () => harness?.close());

// Each test starts from an empty stored dictionary, with no page of an earlier test still open.
beforeEach(async () => {
  await harness.closePages();
  await seed({ hints: [], corrections: [], snippets: [] });
});

const IDLE = { active: false, id: null, elapsed: 0, saved_bytes: 0, error: null, rms: 0, peak: 0, level_sequence: 0, drain_confirmed: false, listening: false };

// `before` runs before the page under test loads, so that what it routes applies from its start.
async function openDictionary(
  path = '/?tab=dictionary',
  options: OpenOptions = {},
  before?: (page: Page) => Promise<unknown>,
): Promise<{ page: Page; host: FakeHost; problems: string[] }> {
  // This checkout's pages, not the ones built into the adaptor: a first stop on a file that runs
  // no script, so that the page under test starts only once they are in place.
  const opened = await harness.open('/favicon-16.png', options);
  await routeBuiltPages(opened.page);
  if (before !== undefined) await before(opened.page);
  await opened.page.goto(new URL(path, opened.page.url()).toString());
  await opened.host.nextCall('saved_attempts');
  const h = opened.host.handlers;
  h.set('saved_attempts', () => ({ value: [] }));
  h.set('capture_list', () => ({ value: [] }));
  h.set('capture_status', () => ({ value: IDLE }));
  h.set('session_event', () => ({ value: null }));
  h.set('session_waiting', () => ({ value: null }));
  await opened.page.getByRole('button', { name: 'Retry now' }).click();
  await opened.page.getByRole('tablist', { name: 'Dictionary sections' }).waitFor();
  return opened;
}

// The test's own requests reach the route through the adaptor as the shell's own document, which
// is how a second window of the application writes.
const SHELL_ORIGIN = { Origin: 'http://pellwick.localhost' };

type Entry = Record<string, unknown> & { id?: string };
type StoredDocument = { hints: (Entry & { text: string; enabled: boolean })[]; corrections: Entry[]; snippets: Entry[] };

// The entries without the ids the route gave them, for comparing contents.
function withoutIds(document: StoredDocument): StoredDocument {
  const strip = <T extends Entry>(entries: T[]): T[] => entries.map(({ id: _id, ...rest }) => rest as T);
  return { hints: strip(document.hints), corrections: strip(document.corrections), snippets: strip(document.snippets) };
}

// What the route stores now, read the way a second window would: `document` without ids, `ids`
// as stored.
async function stored(): Promise<{ document: StoredDocument; withIds: StoredDocument; etag: string }> {
  const response = await fetch(`http://127.0.0.1:${harness.port}/api/v1/vocabulary`, { headers: SHELL_ORIGIN });
  const body = (await response.json()) as { data: StoredDocument };
  return { document: withoutIds(body.data), withIds: body.data, etag: response.headers.get('etag')! };
}

async function put(document: unknown, etag: string): Promise<number> {
  const response = await fetch(`http://127.0.0.1:${harness.port}/api/v1/vocabulary`, {
    method: 'PUT',
    headers: { ...SHELL_ORIGIN, 'Content-Type': 'application/json', 'If-Match': etag },
    body: JSON.stringify({ api_version: '1', data: document }),
  });
  return response.status;
}

// The dictionaries the page sent, in order.
function sentDocuments(page: Page): StoredDocument[] {
  const sent: StoredDocument[] = [];
  page.on('request', (r) => {
    if (r.method() === 'PUT' && new URL(r.url()).pathname === '/api/v1/vocabulary') sent.push((JSON.parse(r.postData() ?? '{}') as { data: StoredDocument }).data);
  });
  return sent;
}

const BREAK_NOTE = 'Ends with a line break, which is inserted too.';

const saved = (page: Page) => page.getByRole('status').filter({ hasText: /^Saved$/ }).waitFor();

// Fails as any other wait does rather than spinning to the test's own bound.
async function until(check: () => Promise<boolean>): Promise<void> {
  const end = Date.now() + WAIT_MS;
  for (;;) {
    if (await check()) return;
    if (Date.now() > end) throw new Error('The stored dictionary never reached the expected state.');
    await new Promise((done) => setImmediate(done));
  }
}

describe('saving', () => {
  it('keeps an added, edited, toggled and deleted entry across a reload, under the ids the route gave', async () => {
    const { page, problems } = await openDictionary();
    const sent = sentDocuments(page);
    // Keyboard only: N, type, Enter.
    await page.getByText('Nothing here yet').waitFor();
    await page.keyboard.press('n');
    await page.getByRole('dialog', { name: 'Add a word' }).waitFor();
    await page.keyboard.type('Kubernet');
    await page.keyboard.press('Enter');
    await saved(page);
    const given = (await stored()).withIds.hints[0]?.id;
    expect(given).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    await page.getByRole('button', { name: 'Add another word' }).click();
    await page.getByRole('textbox', { name: 'Word or phrase' }).fill('Ziduvid');
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    await page.getByRole('switch', { name: 'Use word 2' }).waitFor();
    await page.getByRole('button', { name: 'Add another word' }).click();
    await page.getByRole('textbox', { name: 'Word or phrase' }).fill('Scratch');
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    await page.getByRole('switch', { name: 'Use word 3' }).waitFor();

    await page.getByRole('button', { name: 'Edit word 1' }).click();
    const field = page.getByRole('textbox', { name: 'Word or phrase' });
    await field.press('End');
    await field.pressSequentially('es');
    await field.press('Enter');
    await page.getByRole('switch', { name: 'Use word 2' }).click();
    await page.getByRole('button', { name: 'Delete word 3' }).click();
    await page.getByText('Deleted “Scratch”').waitFor();
    await until(async () => (await stored()).document.hints.length === 2);
    await saved(page);
    // The page sent its new word without an id, and every later save under the id the route gave
    // it; the last save carried the ids the route gave both words, so none was given twice.
    expect(sent[0]?.hints).toEqual([{ text: 'Kubernet', enabled: true }]);
    expect(sent.slice(1).map((d) => d.hints[0]?.id)).toEqual(sent.slice(1).map(() => given));
    expect(sent.at(-1)?.hints.map((h) => h.id)).toEqual((await stored()).withIds.hints.map((h) => h.id));

    await page.reload();
    await page.getByRole('switch', { name: 'Use word 2' }).waitFor();
    const list = page.getByRole('list', { name: 'Words' });
    expect(await list.getByRole('listitem').allInnerTexts()).toEqual(['Kubernetes', 'Ziduvid']);
    expect(await page.getByRole('switch', { name: 'Use word 2' }).getAttribute('aria-checked')).toBe('false');
    expect((await stored()).document.hints).toEqual([
      { text: 'Kubernetes', enabled: true },
      { text: 'Ziduvid', enabled: false },
    ]);
    expect(await page.getByRole('tab', { name: /Words/ }).innerText()).toMatch(/Words\s*1\s*1 off/);
    expect(problems).toEqual([]);
  });

  it('stops on a second writer, shows the conflict, and stores both sides through the review', async () => {
    const { page } = await openDictionary('/?tab=dictionary&sub=corrections');
    await page.getByRole('button', { name: 'Add correction' }).click();
    await page.getByRole('textbox', { name: 'When I hear' }).fill('tail scale');
    await page.getByRole('textbox', { name: 'Write' }).fill('Tailscale');
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    await saved(page);

    const before = await stored();
    expect(await put({ ...before.withIds, hints: [{ text: 'Theirs', enabled: true }] }, before.etag)).toBe(200);

    await page.getByRole('button', { name: 'Add correction' }).click();
    await page.getByRole('textbox', { name: 'When I hear' }).fill('cube control');
    await page.getByRole('textbox', { name: 'Write' }).fill('kubectl');
    await page.getByRole('button', { name: 'Add', exact: true }).click();

    const banner = page.getByRole('alert').filter({ hasText: 'The saved dictionary changed' });
    await banner.getByText(/The current version is shown\.$/).waitFor();
    expect(await banner.locator('p').innerText()).toBe(
      'The saved dictionary changed while you were editing. Your last change was not saved, and your unsaved changes are kept for review. The current version is shown.',
    );
    await page.getByRole('status').filter({ hasText: 'Not saved' }).waitFor();
    expect(await page.getByRole('switch', { name: 'Use correction 1' }).isDisabled()).toBe(true);

    await banner.getByRole('button', { name: 'Review unsaved changes' }).click();
    const review = page.getByRole('dialog', { name: 'Review unsaved dictionary changes' });
    await review.getByText('Your change: cube control → kubectl').waitFor();
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'dictionary-conflict-review.png') });
    await review.getByRole('button', { name: 'Apply reviewed changes' }).click();
    await saved(page);
    const after = (await stored()).document;
    expect(after.hints).toEqual([{ text: 'Theirs', enabled: true }]);
    expect(after.corrections).toEqual([
      { from: 'tail scale', to: 'Tailscale', enabled: true },
      { from: 'cube control', to: 'kubectl', enabled: true },
    ]);
  });

  it('shows "Not saved" for an interrupted save, and Retry stores it', async () => {
    const { page } = await openDictionary('/?tab=dictionary&sub=snippets');
    await page.route('**/api/v1/vocabulary', (route) => (route.request().method() === 'PUT' ? route.abort('connectionreset') : route.fallback()));
    await page.getByRole('button', { name: 'Add snippet' }).click();
    await page.getByRole('textbox', { name: 'When I say' }).fill('my sig');
    await page.getByRole('textbox', { name: 'Insert exactly' }).fill('Regards,\n  Dana');
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    await page.getByRole('status').filter({ hasText: 'Not saved' }).waitFor();
    await page.getByText('Could not access saved vocabulary. Your edits are still here; try again.').waitFor();
    expect((await stored()).document.snippets).toEqual([]);
    await page.unroute('**/api/v1/vocabulary');
    await page.getByRole('button', { name: 'Retry saving' }).click();
    await saved(page);
    expect((await stored()).document.snippets).toEqual([{ phrase: 'my sig', text: 'Regards,\n  Dana', enabled: true }]);
  });
});

describe('a snippet that ends with a line break', () => {
  it('keeps the break Enter typed, and shows it in the dialog and in the list', async () => {
    const { page } = await openDictionary('/?tab=dictionary&sub=snippets');
    await page.getByRole('button', { name: 'Add snippet' }).click();
    const add = page.getByRole('dialog', { name: 'Add a snippet' });
    await add.getByRole('textbox', { name: 'When I say' }).fill('my address');
    const text = add.getByRole('textbox', { name: 'Insert exactly' });
    await text.pressSequentially('12 Harbour Road');
    expect(await add.getByText(BREAK_NOTE).count()).toBe(0);
    // Enter in the text is a line break, not Add: snippets may hold several lines.
    await text.press('Enter');
    await add.getByText(BREAK_NOTE).waitFor();
    expect(await text.getAttribute('aria-describedby')).toBe(await add.getByText(BREAK_NOTE).getAttribute('id'));
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'dictionary-snippet-dialog.png') });
    await add.getByRole('button', { name: 'Add', exact: true }).click();
    await saved(page);
    expect((await stored()).document.snippets).toEqual([{ phrase: 'my address', text: '12 Harbour Road\n', enabled: true }]);

    // The row marks the break that would otherwise draw as nothing.
    const row = page.getByRole('list', { name: 'Saved snippets' }).getByRole('listitem');
    await row.getByTitle(BREAK_NOTE).waitFor();
    expect(await row.getByTitle(BREAK_NOTE).innerText()).toBe('↵');
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'dictionary-snippet-break.png') });
    // So does the preview that shows the text in the phrase's place.
    await page.getByRole('button', { name: 'Preview snippet 1' }).click();
    await row.locator('.snippet-preview').getByTitle(BREAK_NOTE).waitFor();

    // Taken out in the edit dialog, the note and the mark go with it.
    await page.getByRole('button', { name: 'Edit snippet 1' }).click();
    const edit = page.getByRole('dialog', { name: 'Edit snippet' });
    await edit.getByText(BREAK_NOTE).waitFor();
    await edit.getByRole('textbox', { name: 'Insert exactly' }).press('Control+End');
    await edit.getByRole('textbox', { name: 'Insert exactly' }).press('Backspace');
    await edit.getByText(BREAK_NOTE).waitFor({ state: 'detached' });
    await edit.getByRole('button', { name: 'Save' }).click();
    await until(async () => (await stored()).document.snippets[0]?.text === '12 Harbour Road');
    expect(await row.getByTitle(BREAK_NOTE).count()).toBe(0);
  });
});

describe('at the main window\'s opening size', () => {
  it('keeps every section\'s toolbar on the title\'s row and the tabs in place', async () => {
    const { page } = await openDictionary('/?tab=dictionary&sub=corrections', { viewport: { width: 1120, height: 800 } });
    // After a save the toolbar is at its widest: the status, the search and "Add correction".
    await page.getByRole('button', { name: 'Add correction' }).click();
    await page.getByRole('textbox', { name: 'When I hear' }).fill('tail scale');
    await page.getByRole('textbox', { name: 'Write' }).fill('Tailscale');
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    await saved(page);
    const box = async (selector: string) => (await page.locator(selector).boundingBox())!;
    const tabsTop: number[] = [];
    for (const tab of ['Corrections', 'Words', 'Snippets']) {
      await page.getByRole('tab', { name: new RegExp(tab) }).click();
      await page.getByRole('button', { name: new RegExp(`^Add ${tab.toLowerCase().replace(/s$/, '')}$`) }).waitFor();
      const [title, tools] = [await box('.dictionary-head h1'), await box('.dictionary-tools')];
      expect({ tab, startsOnTitleRow: tools.y < title.y + title.height }).toEqual({ tab, startsOnTitleRow: true });
      tabsTop.push((await box('[role="tablist"]')).y);
    }
    expect(new Set(tabsTop).size).toBe(1);
    await page.getByRole('tab', { name: /Corrections/ }).click();
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'dictionary-corrections-window.png') });
  });
});

describe('the snippet dialogs', () => {
  it('sets a snippet\'s two fields in one font, in the add and the edit dialog', async () => {
    await seed({ hints: [], corrections: [], snippets: [{ phrase: 'my sig', text: 'Regards', enabled: true }] });
    const { page } = await openDictionary('/?tab=dictionary&sub=snippets');
    const fonts = (dialog: string) =>
      page.getByRole('dialog', { name: dialog }).evaluate((d) =>
        [d.querySelector('input')!, d.querySelector('textarea')!].map((f) => {
          const c = getComputedStyle(f);
          return `${c.fontFamily} ${c.fontSize} ${c.fontWeight}`;
        }),
      );
    await page.getByRole('button', { name: 'Add snippet' }).click();
    const [phrase, text] = await fonts('Add a snippet');
    expect(text).toBe(phrase);
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'Edit snippet 1' }).click();
    const [editPhrase, editText] = await fonts('Edit snippet');
    expect(editText).toBe(editPhrase);
    expect(editPhrase).toBe(phrase);
  });

  it('keeps a row\'s entry in the same font while it is edited', async () => {
    await seed({ hints: [], corrections: [{ from: 'tail scale', to: 'Tailscale', enabled: true }], snippets: [] });
    const { page } = await openDictionary('/?tab=dictionary&sub=corrections');
    const family = (l: Locator) => l.evaluate((e) => getComputedStyle(e).fontFamily);
    const shown = await family(page.getByText('Tailscale', { exact: true }));
    await page.getByRole('button', { name: 'Edit correction 1' }).click();
    expect(await family(page.getByRole('textbox', { name: 'Write' }))).toBe(shown);
  });
});

describe('the add dialogs', () => {
  it('says what a field lacks only once it was typed in, or an add was tried', async () => {
    const { page, problems } = await openDictionary('/?tab=dictionary&sub=corrections');
    await page.getByRole('button', { name: 'Add correction' }).click();
    const add = page.getByRole('dialog', { name: 'Add a correction' });
    const heard = add.getByRole('textbox', { name: 'When I hear' });
    const write = add.getByRole('textbox', { name: 'Write' });
    await heard.pressSequentially('tail scale');
    // Tab reaches the empty replacement: nothing is wrong yet.
    await page.keyboard.press('Tab');
    expect(await write.evaluate((f) => f === document.activeElement)).toBe(true);
    expect(await add.getByText('Type what it should say.').count()).toBe(0);
    expect(await write.getAttribute('aria-invalid')).toBe('false');
    // Enter is an attempt to add: the sentence shows, on the field it is about.
    await write.press('Enter');
    await add.getByText('Type what it should say.').waitFor();
    expect(await write.getAttribute('aria-invalid')).toBe('true');
    expect(await heard.getAttribute('aria-invalid')).toBe('false');
    await write.pressSequentially('Tailscale');
    await add.getByRole('button', { name: 'Add', exact: true }).click();
    await saved(page);
    expect(problems).toEqual([]);
  });

  it('keeps the snippet dialog\'s Add button in place as the line-break note comes and goes', async () => {
    const { page } = await openDictionary('/?tab=dictionary&sub=snippets');
    await page.getByRole('button', { name: 'Add snippet' }).click();
    const add = page.getByRole('dialog', { name: 'Add a snippet' });
    const button = add.getByRole('button', { name: 'Add', exact: true });
    const at = async () => (await button.boundingBox())!;
    await add.getByRole('textbox', { name: 'When I say' }).fill('my address');
    const text = add.getByRole('textbox', { name: 'Insert exactly' });
    await text.pressSequentially('12 Harbour Road');
    const before = await at();
    await text.press('Enter');
    await add.getByText(BREAK_NOTE).waitFor();
    expect(await at()).toEqual(before);
    await text.press('Backspace');
    await add.getByText(BREAK_NOTE).waitFor({ state: 'detached' });
    expect(await at()).toEqual(before);
    // Nor does the validation sentence move it.
    await text.fill('');
    await add.getByText('Type the text to insert.').waitFor();
    expect(await at()).toEqual(before);
  });
});

describe('an entry an older build stored with only invisible characters', () => {
  it('is marked where it is, blocks no other edit, and can be mended or removed', async () => {
    // Written as the older build left it: its save took a text of only U+FEFF, which today's save
    // refuses when a text is new or changed.
    const bom = '\uFEFF';
    writeFileSync(
      join(harness.dataDir!, 'vocabulary.json'),
      JSON.stringify({
        hints: [
          { id: '1b4e28ba-2fa1-41d2-883f-0016d3cca427', text: bom, enabled: true },
          { id: '2b4e28ba-2fa1-41d2-883f-0016d3cca427', text: 'Kubernetes', enabled: true },
        ],
        corrections: [{ id: '3b4e28ba-2fa1-41d2-883f-0016d3cca427', from: 'tail scale', to: bom, enabled: true }],
        snippets: [],
      }),
    );
    const { page, problems } = await openDictionary();
    const words = page.getByRole('list', { name: 'Words' }).getByRole('listitem');
    await words.first().getByText('only invisible characters').waitFor();
    expect(await words.first().getAttribute('data-invisible')).toBe('true');
    expect(await words.nth(1).getAttribute('data-invisible')).toBeNull();
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'dictionary-invisible-entry.png') });

    // An unrelated edit saves, and the entry stays as it was stored.
    await page.getByRole('button', { name: 'Add another word' }).click();
    await page.getByRole('textbox', { name: 'Word or phrase' }).fill('Ziduvid');
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    await saved(page);
    expect((await stored()).document.hints.map((h) => h.text)).toEqual([bom, 'Kubernetes', 'Ziduvid']);

    // The correction is marked at its replacement; editing starts that field empty, and what is
    // typed there mends it.
    await page.getByRole('tab', { name: /Corrections/ }).click();
    const correction = page.getByRole('list', { name: 'Corrections' }).getByRole('listitem');
    await correction.getByText('only invisible characters').waitFor();
    await page.getByRole('button', { name: 'Edit correction 1' }).click();
    const write = page.getByRole('textbox', { name: 'Write' });
    expect(await write.inputValue()).toBe('');
    await write.pressSequentially('Tailscale');
    await write.press('Escape');
    await until(async () => (await stored()).document.corrections[0]?.to === 'Tailscale');
    expect(await correction.getAttribute('data-invisible')).toBeNull();

    await page.getByRole('tab', { name: /Words/ }).click();
    await page.getByRole('button', { name: 'Delete word 1' }).click();
    await page.getByText('Deleted “only invisible characters”').waitFor();
    await until(async () => (await stored()).document.hints.length === 2);
    expect((await stored()).document.hints.map((h) => h.text)).toEqual(['Kubernetes', 'Ziduvid']);
    expect(await page.getByRole('list', { name: 'Words' }).getByText('only invisible characters').count()).toBe(0);
    expect(problems).toEqual([]);
  });
});

describe('a dialog with nothing to focus in its body', () => {
  it('keeps focus where it was, and Tab then reaches only its Close button', async () => {
    const { page, problems } = await openDictionary('/?tab=dictionary&sub=snippets');
    const opener = page.getByRole('button', { name: 'How matching works' });
    await opener.focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: 'Snippet matching rules' });
    await dialog.waitFor();
    const focused = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent?.trim());
    expect(await focused()).toBe('How matching works');
    // From outside, Tab goes to the dialog's first control, its only one; both ways wrap there.
    await page.keyboard.press('Tab');
    expect(await focused()).toBe('Close');
    await page.keyboard.press('Tab');
    expect(await focused()).toBe('Close');
    await page.keyboard.press('Shift+Tab');
    expect(await focused()).toBe('Close');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    expect(await focused()).toBe('How matching works');
    expect(problems).toEqual([]);
  });
});

describe('sync and loading', () => {
  it('reloads on an applied sync only while nothing is being edited', async () => {
    const { page, host } = await openDictionary();
    await page.getByText('Nothing here yet').waitFor();
    const first = await stored();
    expect(await put({ ...first.withIds, hints: [{ text: 'Synced', enabled: true }] }, first.etag)).toBe(200);
    // Only "applied" reloads.
    await host.emit(page, 'quillo-sync', { kind: 'status' });
    expect(await page.getByText('Nothing here yet').isVisible()).toBe(true);
    await host.emit(page, 'quillo-sync', { kind: 'applied' });
    await page.getByText('Synced', { exact: true }).waitFor();

    await page.getByRole('button', { name: 'Edit word 1' }).click();
    const second = await stored();
    expect(await put({ ...second.withIds, hints: [{ text: 'Later', enabled: true }] }, second.etag)).toBe(200);
    await host.emit(page, 'quillo-sync', { kind: 'applied' });
    // Still editing: the edit goes on and its save meets the version check.
    const field = page.getByRole('textbox', { name: 'Word or phrase' });
    await field.press('End');
    await field.pressSequentially(' edited');
    await field.press('Enter');
    await page.getByRole('alert').filter({ hasText: 'The saved dictionary changed' }).waitFor();
    await page.getByText('Later', { exact: true }).waitFor();
    expect((await stored()).document.hints).toEqual([{ text: 'Later', enabled: true }]);
  });

  it('shows the problem box and no editable rows when the list cannot be read', async () => {
    const { page } = await openDictionary('/?tab=dictionary', {}, (p) =>
      p.route('**/api/v1/vocabulary', (route) => (route.request().method() === 'GET' ? route.fulfill({ status: 500, body: 'broken' }) : route.fallback())),
    );
    const box = page.getByRole('alert').filter({ hasText: 'Saved vocabulary could not be loaded' });
    await box.waitFor();
    await box.getByText('Editing now would save a list that was never read, replacing what is stored.').waitFor();
    expect(await page.getByRole('switch').count()).toBe(0);
    expect(await page.getByRole('button', { name: 'Add word' }).count()).toBe(0);
    await page.keyboard.press('n');
    expect(await page.getByRole('dialog').count()).toBe(0);
  });
});

function seeded(n: number) {
  return {
    hints: Array.from({ length: n }, (_, i) => ({ text: `Term ${i}`, enabled: true })),
    corrections: Array.from({ length: n }, (_, i) => ({ from: `heard ${i}`, to: `Meant ${i}`, enabled: i % 7 !== 0 })),
    snippets: Array.from({ length: n }, (_, i) => ({ phrase: `phrase ${i}`, text: `Inserted text ${i}\nsecond line`, enabled: true })),
  };
}

async function seed(document: unknown): Promise<void> {
  const { etag } = await stored();
  expect(await put(document, etag)).toBe(200);
}

describe('keyboard', () => {
  it('searches across sections, undoes a delete, opens a row menu and switches sections', async () => {
    await seed({
      hints: [{ text: 'Kubernetes', enabled: true }],
      corrections: [
        { from: 'cube', to: 'Kube', enabled: true },
        { from: 'tail scale', to: 'Tailscale', enabled: true },
      ],
      snippets: [{ phrase: 'kube docs', text: 'https://kubernetes.io', enabled: true }],
    });
    const { page } = await openDictionary();
    await page.getByText('Kubernetes', { exact: true }).waitFor();

    // "/" focuses the search; a search that finds nothing here links to the other sections.
    await page.locator('body').click({ position: { x: 5, y: 300 } });
    await page.keyboard.press('/');
    await page.keyboard.type('tail');
    expect(await page.getByRole('searchbox', { name: 'Search dictionary' }).inputValue()).toBe('tail');
    await page.getByText('Nothing matches “tail” here.').waitFor();
    await page.getByRole('button', { name: '1 in Corrections' }).click();
    expect(new URL(page.url()).searchParams.get('sub')).toBe('corrections');
    expect(await page.getByRole('list', { name: 'Corrections' }).getByRole('listitem').count()).toBe(1);
    await page.getByRole('searchbox', { name: 'Search dictionary' }).fill('zzz');
    await page.getByText('Nothing matches “zzz”.').waitFor();
    await page.getByRole('searchbox', { name: 'Search dictionary' }).fill('');

    // Delete, leave for another section, and Ctrl+Z within five seconds brings it back in place.
    await page.getByRole('button', { name: 'Delete correction 1' }).click();
    await page.getByText('Deleted “cube → Kube”').waitFor();
    await page.getByRole('tab', { name: /Words/ }).click();
    await page.getByRole('tab', { name: /Words/ }).focus();
    await page.keyboard.press('Control+z');
    await page.getByRole('tab', { name: /Corrections/, selected: true }).waitFor();
    expect(await page.getByRole('list', { name: 'Corrections' }).getByRole('listitem').first().innerText()).toContain('cube');
    await until(async () => (await stored()).document.corrections.length === 2);

    // The context-menu key on a row's control opens the row's menu.
    await page.getByRole('button', { name: 'Edit correction 2' }).focus();
    await page.keyboard.press('Shift+F10');
    const menu = page.getByRole('menu');
    await menu.getByRole('menuitem', { name: 'Turn off' }).waitFor();
    expect(await menu.getByRole('menuitem').allInnerTexts()).toEqual(['Edit', 'Turn off', 'Copy', 'Delete']);
    await page.keyboard.press('Escape');

    // Arrow keys move between the sections.
    await page.getByRole('tab', { name: /Corrections/ }).focus();
    await page.keyboard.press('ArrowRight');
    await page.getByRole('tab', { name: /Snippets/, selected: true }).waitFor();
    expect(await page.getByRole('tab', { name: /Snippets/ }).evaluate((t) => t === document.activeElement)).toBe(true);
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    await page.getByRole('tab', { name: /Words/, selected: true }).waitFor();
  });

  it('times one search keystroke over 200 entries a section', async () => {
    await seed(seeded(200));
    const { page } = await openDictionary();
    await page.getByText('Term 199', { exact: true }).waitFor();
    const search = page.getByRole('searchbox', { name: 'Search dictionary' });
    await search.fill('term 1');
    await page.getByText('Term 0', { exact: true }).waitFor({ state: 'detached' });
    // From the key to the next painted frame after the list changed.
    const ms = await page.evaluate(
      () =>
        new Promise<number>((done) => {
          const field = document.querySelector('input[type="search"]') as HTMLInputElement;
          const start = performance.now();
          field.focus();
          document.execCommand('insertText', false, '9');
          requestAnimationFrame(() => setTimeout(() => done(performance.now() - start), 0));
        }),
    );
    expect(await page.getByRole('list', { name: 'Words' }).getByRole('listitem').count()).toBe(11);
    console.log(`dictionary search keystroke over 3 × 200 entries: ${ms.toFixed(1)} ms`);
  });
});

describe.each([
  ['paper', 'light'],
  ['dark', 'dark'],
])('screens in %s', (theme, kind) => {
  it('draws the three sections and the snippet preview', async () => {
    await seed({
      hints: [
        { text: 'Kubernetes', enabled: true },
        { text: 'Pellwick Ziduvid', enabled: true },
        { text: 'kubectl', enabled: false },
      ],
      corrections: [
        { from: 'tail scale', to: 'Tailscale', enabled: true },
        { from: 'cube control', to: 'kubectl', enabled: false },
      ],
      snippets: [{ phrase: 'my address', text: '221 Harbour Lane\nPortsmouth', enabled: true }],
    });
    const { page, problems } = await openDictionary('/?tab=dictionary', { theme });
    expect(await page.evaluate(() => document.documentElement.dataset.themeKind)).toBe(kind);
    await page.getByText('Kubernetes', { exact: true }).waitFor();
    await page.screenshot({ path: join(ARTIFACTS_DIR, `dictionary-words-${theme}.png`) });
    await page.getByRole('tab', { name: /Corrections/ }).click();
    await page.getByText('Tailscale', { exact: true }).waitFor();
    await page.screenshot({ path: join(ARTIFACTS_DIR, `dictionary-corrections-${theme}.png`) });
    await page.getByRole('tab', { name: /Snippets/ }).click();
    await page.evaluate(() => document.documentElement.setAttribute('data-motion', 'reduced'));
    await page.getByRole('button', { name: 'Preview snippet 1' }).click();
    // Under reduced motion the text shows at once, announced.
    await page.getByText('Preview: 221 Harbour Lane\nPortsmouth').waitFor({ state: 'attached' });
    await page.screenshot({ path: join(ARTIFACTS_DIR, `dictionary-snippets-preview-${theme}.png`) });
    expect(problems).toEqual([]);
  });

  it('draws in a Hebrew interface', async () => {
    await seed({ hints: [{ text: 'שלום', enabled: true }], corrections: [{ from: 'tail scale', to: 'Tailscale', enabled: true }], snippets: [] });
    // The service's own setup view, with the interface language set to Hebrew.
    const { page } = await openDictionary('/?tab=dictionary&sub=corrections', { theme }, (p) =>
      p.route('**/api/v1/setup', async (route) => {
        // The browser's host mapping is not Node's: the same request, to the adaptor's own address.
        const answer = await route.fetch({ url: `http://127.0.0.1:${harness.port}/api/v1/setup`, headers: { ...route.request().headers(), ...SHELL_ORIGIN } });
        const body = (await answer.json()) as { data: { settings: { ui_language: string } } };
        body.data.settings.ui_language = 'he';
        await route.fulfill({ response: answer, json: body });
      }),
    );
    await page.waitForFunction(() => document.documentElement.getAttribute('dir') === 'rtl');
    await page.getByText('Tailscale', { exact: true }).waitFor();
    await page.screenshot({ path: join(ARTIFACTS_DIR, `dictionary-hebrew-${theme}.png`) });
  });
});

describe('snippet demonstration', () => {
  it('plays the looping video from the built pages, and pauses it on close', async () => {
    const { page } = await openDictionary('/?tab=dictionary&sub=snippets');
    await page.getByRole('button', { name: 'See how snippets work' }).click();
    const dialog = page.getByRole('dialog', { name: 'How snippets work' });
    const video = dialog.getByLabel('A spoken phrase expands into saved text');
    await page.waitForFunction(() => {
      const v = document.querySelector('video');
      return v !== null && v.currentTime > 0 && !v.paused;
    });
    expect(await video.evaluate((v: HTMLVideoElement) => [v.muted, v.loop, v.videoWidth])).toEqual([true, true, 480]);
    await dialog.getByText('Example: “first name” becomes your own name inside a message.').waitFor();
    const still = await page.evaluate(async () => (await fetch('/media/snippets-transformation.webp')).headers.get('content-type'));
    expect(still).toBe('image/webp');
    const handle = await video.elementHandle();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    expect(await handle!.evaluate((v: HTMLVideoElement) => v.paused)).toBe(true);
  });

  it('does not start the video under reduced motion, and offers the download when it cannot play', async () => {
    const { page } = await openDictionary('/?tab=dictionary&sub=snippets', { beforeLoad: () => document.documentElement.setAttribute('data-motion', 'reduced') });
    await page.route('**/media/snippets-transformation.mp4', (route) => route.fulfill({ status: 404, body: '' }));
    await page.getByRole('button', { name: 'See how snippets work' }).click();
    const dialog = page.getByRole('dialog', { name: 'How snippets work' });
    await dialog.getByText('The video could not play.').waitFor();
    expect(await dialog.getByRole('link', { name: 'Download video' }).getAttribute('href')).toBe('/media/snippets-transformation.mp4');
    expect(await page.evaluate(() => document.querySelector('video')!.paused)).toBe(true);
  });
});
