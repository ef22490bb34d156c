// The first-run guide's engine step and the Speech engine section against the real setup routes
// through the page adaptor: its packaged runtime runs the stand-in speech worker under the real
// worker host, its loopback model host serves two catalogue rows (an English-only and a
// Hebrew-capable one) and holds each download at half way until the test releases it, and its
// key tests go to the cloud stand-ins (OpenAI keyed with the key its stand-in accepts, xAI with
// one its stand-in rejects). The native shell stays the scripted fake.
//
// The cases share one adaptor and run in order: the first panel tests the stored keys (the service
// keeps each outcome, so later panels show it without testing again), the guide installs the
// Hebrew-capable model, and the section then downloads the English one beside it.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { FakeHost } from './fake-host';
import { Harness } from './harness';
import { call } from './service-calls';
import { openShell, scriptShell } from './shell-fixture';

let harness: Harness;
beforeAll(async () => {
  harness = await Harness.start({ backend: 'adaptor' });
});
afterAll(async () => harness?.close());

// Lets the model host finish the model's download, which it holds at half way until then.
async function release(model: string) {
  const answer = await fetch(`http://127.0.0.1:${harness.port}/testing/release/${model}`, { method: 'POST' });
  expect(answer.status).toBe(200);
}

// The settings PUTs a page sends to the adaptor, with their documents.
function countPuts(page: Page): Record<string, unknown>[] {
  const puts: Record<string, unknown>[] = [];
  page.on('request', (r) => {
    if (r.method() === 'PUT' && new URL(r.url()).pathname === '/api/v1/settings') puts.push((r.postDataJSON() as { data: Record<string, unknown> }).data);
  });
  return puts;
}

// The shell of a first run: onboarding not completed, nothing else the guide reads refused.
function scriptFirstRun(host: FakeHost) {
  scriptShell(host);
  const h = host.handlers;
  h.set('onboarding_get', () => ({ value: { completed_version: 0, current_version: 1 } }));
  h.set('preferences_get', () => ({ value: null }));
  h.set('accessibility_status', () => ({ value: { supported: true, trusted: true, tap_active: true, globe_action: null } }));
  h.set('system_settings_get', () => ({ value: { launch_at_login: false, duck_audio: true, sounds: true } }));
  h.set('list_microphones', () => ({ value: { devices: [], selected_id: null, prefer_built_in: false } }));
}

describe('setup on the real routes', () => {
  it('checks each stored key once per panel against the key-test stand-ins', async () => {
    // The page's own record of its requests, from its first one on.
    const { page } = await openShell(harness, '/?settings=engine', { beforeLoad: () => performance.setResourceTimingBufferSize(100_000) });
    const tested = (provider: string) =>
      page.evaluate((p) => performance.getEntriesByType('resource').filter((e) => new URL(e.name).pathname === `/api/v1/setup/cloud/${p}/test`).length, provider);
    const section = page.getByRole('dialog', { name: 'Settings' });
    await section.getByRole('heading', { name: 'Speech engine' }).waitFor();
    await section.getByRole('group', { name: 'Where transcription runs' }).getByRole('button', { name: 'Cloud' }).click();
    await section.getByRole('group', { name: 'OpenAI' }).getByText(/OpenAI accepted it at /).waitFor();
    await section.getByRole('group', { name: 'Grok' }).getByText(/Grok rejected it\. Replace the key\./).waitFor();
    // The panel's next poll is answered and no key is tested again.
    await page.waitForResponse((r) => new URL(r.url()).pathname === '/api/v1/setup');
    expect([await tested('openai'), await tested('grok'), await tested('gemini')]).toEqual([1, 1, 0]);
  });

  it('keeps the guide on the engine step until a downloaded model is loaded', async () => {
    const opened = await harness.open('/');
    await opened.host.nextCall('saved_attempts');
    scriptFirstRun(opened.host);
    const { page } = opened;
    const retry = page.getByRole('button', { name: 'Retry now' });
    const steps = page.getByRole('navigation', { name: 'Setup steps' });
    await retry.or(steps).first().waitFor();
    if (await retry.isVisible()) await retry.click({ timeout: 5_000 }).catch(() => {});
    await page.getByRole('button', { name: 'Set up Pellwick Ziduvid' }).click();
    await page.getByRole('heading', { level: 2, name: 'What will you dictate in?' }).waitFor();
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByRole('heading', { level: 2, name: 'Choose what does the transcribing' }).waitFor();
    const next = page.getByRole('button', { name: 'Continue' });
    expect(await next.isDisabled()).toBe(true);

    await page.getByText('Run on this computer').click();
    await page.getByRole('button', { name: 'Download 4.0 MB' }).click();
    const bar = page.getByRole('progressbar', { name: 'Downloading Whisper tiny' });
    await expect.poll(() => bar.getAttribute('aria-valuenow')).toBe('50');
    expect(await next.isDisabled()).toBe(true);
    await release('whisper-tiny-q5-1');
    await page.getByRole('button', { name: 'Use this model' }).click();
    await page.getByText('Ready: whisper-tiny-q5-1. The next screens teach the shortcut and try it for real.').waitFor();
    expect(await next.isDisabled()).toBe(false);
  });

  it('downloads a model in the Speech engine section, loads it, and saves a pending language with a model in one request', async () => {
    // Dictating in English with the cloud, so that the local models are only offered.
    const before = await harness.open('/');
    const read = await call(before.page, 'GET', '/api/v1/settings');
    const settings = read.body.data as { transcription: Record<string, unknown> };
    const transcription = { ...settings.transcription, input_language: 'en', selection: { provider: 'openai', model: 'gpt-4o-transcribe' } };
    expect((await call(before.page, 'PUT', '/api/v1/settings', { ...settings, transcription })).status).toBe(200);

    const { page, problems } = await openShell(harness, '/?settings=engine');
    const puts = countPuts(page);
    const section = page.getByRole('dialog', { name: 'Settings' });
    await section.getByRole('heading', { name: 'Speech engine' }).waitFor();
    await section.getByRole('group', { name: 'Where transcription runs' }).getByRole('button', { name: 'Local' }).click();
    // The Hebrew-capable model the guide installed is listed; the other one waits under the fold.
    await section.getByRole('button', { name: /^Available to download/ }).click();
    const english = section.getByRole('group', { name: 'Whisper tiny.en' });
    await english.getByRole('button', { name: 'Download 3.0 MB' }).click();
    const bar = english.getByRole('progressbar');
    await expect.poll(() => bar.getAttribute('aria-valuenow')).toBe('50');
    await english.getByText('Downloading 1.5 MB of 3.0 MB').waitFor();
    await release('whisper-tiny-en-q5-1');
    await english.getByRole('button', { name: 'Use this model' }).click();
    await english.getByText('Loaded', { exact: true }).waitFor();
    expect(puts).toHaveLength(1);
    expect(puts[0]).toMatchObject({ transcription: { selection: { provider: 'local', model: 'whisper-tiny-en-q5-1' }, input_language: 'en' } });

    // Hebrew with a model that lacks it: held, nothing saved, until a model that has it is picked.
    await section.getByRole('group', { name: 'Speech language' }).getByRole('button', { name: 'עברית · Hebrew', exact: true }).click();
    await section
      .getByText('Still transcribing in English. עברית needs a model that supports it — pick one below and both are saved together.')
      .waitFor();
    expect(puts).toHaveLength(1);
    await section.getByRole('group', { name: 'Whisper tiny', exact: true }).getByRole('button', { name: 'Use this model' }).click();
    await section.getByText(/Still transcribing/).waitFor({ state: 'detached' });
    expect(puts).toHaveLength(2);
    expect(puts[1]).toMatchObject({ transcription: { selection: { provider: 'local', model: 'whisper-tiny-q5-1' }, input_language: 'he' } });
    const saved = (await call(page, 'GET', '/api/v1/settings')).body.data as { transcription: { input_language: string; selection: { model: string } } };
    expect([saved.transcription.input_language, saved.transcription.selection.model]).toEqual(['he', 'whisper-tiny-q5-1']);
    expect(problems).toEqual([]);
  });

});
