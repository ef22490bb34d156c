// "About & updates" in Chromium against the scripted shell, whose update commands answer the views
// the native update state goes through: the scheduled first check, checking, downloading without
// a known size, ready, discarding, the title bar's pill and the palette's action, the legal rows
// and the licences page. Timing goes through the page clock.
import { mkdirSync, readFileSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { FakeHost } from './fake-host';
import { ARTIFACTS_DIR, Harness, pauseSoon } from './harness';
import { callsOf, openSection } from './settings-fixture';

let harness: Harness;
beforeAll(async () => {
  harness = await Harness.start();
  mkdirSync(ARTIFACTS_DIR, { recursive: true });
});
afterEach(async () => harness?.closePages());
afterAll(async () => harness?.close());

const UNCHECKED = { installed: '0.40.8', available: null, notes: null, stage: 'unchecked', downloaded: 0, total: null, checked_at: null, error: null };

// The native update state as its commands move it; a download is held until the test lets it end.
function scriptUpdates(host: FakeHost) {
  let view: Record<string, unknown> = { ...UNCHECKED };
  let finish: () => void = () => {};
  const h = host.handlers;
  h.set('updates_status', () => ({ value: view }));
  h.set('updates_check', () => {
    view = { ...view, stage: 'available', available: '0.41.0', notes: 'Faster local models.', checked_at: 1_765_000_000 };
    return { value: view };
  });
  h.set('updates_download', () => {
    view = { ...view, stage: 'downloading', downloaded: 15_728_640, total: null };
    return new Promise((done) => {
      finish = () => {
        view = { ...view, stage: 'ready', downloaded: 41_943_040, total: 41_943_040 };
        done({ value: view });
      };
    });
  });
  h.set('updates_cancel', () => {
    view = { ...view, stage: 'unchecked', available: null, notes: null, total: null, downloaded: 0, error: null };
    return { value: null };
  });
  return { finish: () => finish() };
}

async function pause(page: Page) {
  await pauseSoon(page, 2000);
}

describe('Updates', () => {
  it('checks first 10 s after the page loads, not at once', async () => {
    const { page, host } = await openSection(harness, 'about', {}, { clock: true });
    scriptUpdates(host);
    await pause(page);
    // The hook starts with the page's first scripts, a moment after navigation began.
    const loaded = await page.evaluate(() => performance.now());
    await page.clock.runFor(Math.max(0, 9_900 - loaded));
    expect(callsOf(host, 'updates_check')).toEqual([]);
    await page.clock.runFor(1_500);
    await expect.poll(() => callsOf(host, 'updates_check').length).toBe(1);
    expect(callsOf(host, 'updates_status').length).toBeGreaterThan(5);
  });

  it('goes from a check to a download without a known size, to ready, and back when discarded', async () => {
    const { page, host, settings, problems } = await openSection(harness, 'about', {}, { clock: true });
    const native = scriptUpdates(host);
    await pause(page);
    await page.clock.runFor(1_000);
    const panel = settings.getByRole('region', { name: 'Updates' });
    await panel.getByRole('heading', { name: 'Not checked yet' }).waitFor();
    await panel.getByText('Installed 0.40.8 · no successful check yet').waitFor();

    await panel.getByRole('button', { name: 'Check for updates' }).click();
    await panel.getByRole('heading', { name: 'Version 0.41.0 is available' }).waitFor();
    await panel.getByText('Faster local models.').waitFor();
    await panel.getByText(/^Installed 0\.40\.8 · last checked /).waitFor();
    await settings.getByText('Update 0.41.0 available').waitFor();

    await panel.getByRole('button', { name: 'Download 0.41.0' }).click();
    await page.clock.runFor(1_000);
    await panel.getByRole('heading', { name: 'Downloading 0.41.0' }).waitFor();
    await panel.getByText('15 MB downloaded', { exact: true }).waitFor();
    expect(await panel.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('35');
    expect(await panel.getByRole('button', { name: 'Check for updates' }).isDisabled()).toBe(true);

    native.finish();
    await panel.getByRole('heading', { name: 'Ready to install' }).waitFor();
    await panel.getByText('Finish any recording and transcription, then update and restart.').waitFor();
    await page.getByRole('button', { name: 'Update ready' }).waitFor();

    await panel.getByRole('button', { name: 'Discard download' }).click();
    await panel.getByRole('heading', { name: 'Not checked yet' }).waitFor();
    const sequence = host.calls.map((c) => c.command).filter((c) => c === 'updates_cancel' || c === 'updates_status');
    expect(sequence.slice(sequence.indexOf('updates_cancel'), sequence.indexOf('updates_cancel') + 2)).toEqual(['updates_cancel', 'updates_status']);
    expect(await page.getByRole('button', { name: 'Update ready' }).count()).toBe(0);
    expect(problems).toEqual([]);
  });

  it('shows a refusal as the problem under "Update failed", and checks from the palette', async () => {
    const { page, host, settings } = await openSection(harness, 'general');
    scriptUpdates(host);
    host.handlers.set('updates_check', () => ({ refuse: 'An update operation is already running.' }));
    await page.keyboard.press('Escape');
    await settings.waitFor({ state: 'detached' });
    await page.keyboard.press('Control+k');
    await page.keyboard.type('updates');
    await page.getByRole('dialog', { name: 'Search' }).getByRole('option', { name: /Check for updates/ }).click();
    await settings.getByRole('heading', { name: 'About & updates' }).waitFor();
    await settings.getByRole('heading', { name: 'Update failed' }).waitFor();
    await settings.getByText('An update operation is already running.').waitFor();
  });
});

describe('Legal and licences', () => {
  it('opens the legal pages and reads the installed notices once each', async () => {
    const { page, host, settings, problems } = await openSection(harness, 'about');
    host.handlers.set('legal_open', (a) => (a.kind === 'terms' ? { refuse: 'The terms could not be opened.' } : { value: null }));
    host.handlers.set('notices_index', () => ({
      value: [
        { group: 'Fonts', title: 'Inter', kind: 'license', path: 'fonts/inter.txt' },
        { group: 'Application', title: 'React', kind: 'license', path: 'app/react.txt' },
        { group: 'Speech and text runtime', title: 'llama.cpp', kind: 'source', path: 'runtime/llama' },
      ],
    }));
    host.handlers.set('notice_text', (a) => ({ value: `MIT License for ${String(a.path)}` }));
    host.handlers.set('notices_folder', () => ({ refuse: 'The notices folder is missing.' }));
    await settings.locator('.about-head').getByText('Version 0.40.8').waitFor();
    const legal = settings.locator('.settings-group').filter({ has: page.getByRole('heading', { name: 'Legal and support' }) });
    // The address shown is the one the native side's "Email" opens: both read the identity document.
    const identity = JSON.parse(readFileSync(new URL('../../../apps/desktop/pages/identity.json', import.meta.url), 'utf8')) as { support_mail?: string };
    expect(identity.support_mail).toMatch(/^[^@\s]+@[^@\s]+$/);
    await legal.locator('.setting-row').filter({ hasText: 'Support' }).getByText(identity.support_mail!, { exact: true }).waitFor();
    await legal.locator('.setting-row').filter({ hasText: 'Privacy policy' }).getByRole('button', { name: 'Open' }).click();
    await legal.locator('.setting-row').filter({ hasText: 'Terms of use' }).getByRole('button', { name: 'Open' }).click();
    await legal.getByText('The terms could not be opened.').waitFor();
    expect(callsOf(host, 'legal_open').map((c) => c.args.kind)).toEqual(['privacy', 'terms']);

    await legal.getByRole('button', { name: 'View' }).click();
    await settings.getByRole('heading', { name: 'Open-source licenses' }).waitFor();
    const groups = await settings.locator('.settings-group > h3').allTextContents();
    expect(groups).toEqual(['Application', 'Speech and text runtime', 'Fonts']);
    await settings.getByText('llama.cpp · source code, installed in the notices folder').waitFor();
    await settings.getByRole('button', { name: 'Show folder' }).click();
    await settings.getByText('The notices folder is missing.').waitFor();

    await settings.getByRole('button', { name: 'React', exact: true }).click();
    await settings.getByLabel('React text').getByText('MIT License for app/react.txt').waitFor();
    await settings.getByRole('button', { name: 'Inter', exact: true }).click();
    await settings.getByLabel('Inter text').waitFor();
    expect(await settings.getByLabel('React text').count()).toBe(0);
    await settings.getByRole('button', { name: 'React', exact: true }).click();
    await settings.getByLabel('React text').waitFor();
    expect(callsOf(host, 'notice_text').map((c) => c.args.path)).toEqual(['app/react.txt', 'fonts/inter.txt']);
    expect(callsOf(host, 'notices_index')).toHaveLength(1);
    await settings.getByRole('button', { name: 'About', exact: true }).click();
    await settings.locator('.about-head').getByText('Version 0.40.8').waitFor();
    expect(problems).toEqual([]);
  });
});
