// The first-run guide in Chromium with the keyboard alone, on the scripted shell and setup service:
// from "Set up Pellwick Ziduvid" to "Start using Pellwick Ziduvid", with a real practice dictation
// delivered by the scripted shell, the capture dialog's clash, fn and blur rules, and screenshots of
// every step in both themes.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { NativeRecording } from '../../src/capture/status';
import { apiError, defaultApiRoutes, envelope, type ApiRequest } from './fake-api';
import type { FakeHost } from './fake-host';
import { ARTIFACTS_DIR, Harness, type OpenOptions } from './harness';
import { ScriptedSetup } from './setup-fixture';

let harness: Harness;
beforeAll(async () => {
  harness = await Harness.start();
  mkdirSync(ARTIFACTS_DIR, { recursive: true });
});
afterAll(async () => harness?.close());
afterEach(() => {
  harness.api.routes.clear();
  for (const [k, v] of defaultApiRoutes()) harness.api.routes.set(k, v);
});

const SESSION = '5e55a0e1-0000-4000-8000-000000000001';
const TRANSCRIPT = 'Pellwick Ziduvid keeps my audio, even when the model fails!';
const PREFERENCES = {
  recording: 'Fn',
  cancel: 'Ctrl+Shift+F10',
  toggle: false,
  paste_into: 'start',
  preserve_clipboard: true,
  private_clipboard: false,
  visibility: 'recording',
  placement: 'bottom',
  position: null,
  scale: 1,
  reduced_motion: false,
  completion_hold_ms: 1200,
  auto_dismiss: true,
  panel_colors: null,
};

// The shell's answers for a first run: onboarding not completed, the capture service and delivery
// of session.test.ts, preferences, accessibility and the system settings.
function scriptShell(host: FakeHost, transcript = TRANSCRIPT) {
  const recordings = new Map<string, NativeRecording>();
  let status = { active: false, id: null as string | null, elapsed: 0, saved_bytes: 0, error: null, rms: 0, peak: 0, level_sequence: 0, drain_confirmed: false, listening: false };
  let completed = 0;
  let system = { launch_at_login: false, duck_audio: true, sounds: true };
  const h = host.handlers;
  h.set('onboarding_get', () => ({ value: { completed_version: completed, current_version: 1 } }));
  h.set('onboarding_save', (a) => {
    completed = Number(a.completed);
    return { value: { completed_version: completed, current_version: 1 } };
  });
  h.set('preferences_get', () => ({ value: PREFERENCES }));
  h.set('preferences_save', (a) => ({ value: a.preferences }));
  h.set('accessibility_status', () => ({ value: { supported: true, trusted: true, tap_active: true, globe_action: null } }));
  h.set('system_settings_get', () => ({ value: system }));
  h.set('system_settings_save', (a) => {
    system = a.settings as typeof system;
    return { value: system };
  });
  h.set('shortcut_capture', () => ({ value: null }));
  h.set('list_microphones', () => ({ value: { devices: [], selected_id: null, prefer_built_in: false } }));
  h.set('saved_attempts', () => ({ value: [] }));
  h.set('capture_list', () => ({ value: [...recordings.values()] }));
  h.set('capture_get', (a) => ({ value: recordings.get(String(a.id)) ?? null }));
  h.set('capture_start', (a) => {
    const id = String(a.id);
    status = { ...status, active: true, id, listening: true, saved_bytes: 6400, elapsed: 200, level_sequence: 1, rms: 0.1, peak: 0.4 };
    recordings.set(id, { id, created_at_ms: Date.now(), input_language: 'en', duration_ms: 0, byte_length: 0, mime_type: 'audio/wav', capture_state: 'capturing', chunk_count: 0, sample_rate: 16000, channels: 1 });
    return { value: status };
  });
  h.set('capture_status', () => ({ value: status }));
  h.set('capture_stop', () => {
    if (status.id !== null) {
      const r = recordings.get(status.id);
      if (r) recordings.set(r.id, { ...r, capture_state: 'complete', byte_length: status.saved_bytes, duration_ms: status.elapsed });
    }
    status = { ...status, active: false, listening: false, drain_confirmed: true };
    return { value: status };
  });
  h.set('capture_import', () => ({ value: null }));
  h.set('capture_preview_start', () => ({ value: null }));
  h.set('session_event', () => ({ value: null }));
  h.set('session_waiting', () => ({ value: null }));
  h.set('prepare_delivery', () => ({ value: { text: transcript, fallback_used: false, original_used: false, selected_model: null, notice: null } }));
  h.set('deliver_transcript', () => ({ value: { copied: true, pasted: false, message: 'Copied.', app: null } }));
}

// A local model that is already loaded, and one job that succeeds with the practice transcript.
function scriptApi(transcript = TRANSCRIPT, language = 'en'): ScriptedSetup {
  const setup = new ScriptedSetup();
  setup.selection = { provider: 'local', model: 'whisper-base-q5-1' };
  setup.inputLanguage = language;
  setup.model('whisper-base-q5-1').weights = { state: 'installed', origin: 'download', verified_at_ms: 1_700_000_000_000 };
  setup.worker = { state: 'ready', model: 'whisper-base-q5-1', device: 'cpu', backend: 'cpu', restarts: 0 };
  setup.install(harness.api);
  harness.api.routes.set('GET /api/v1/providers', () => ({ status: 200, body: { providers: [{ id: 'local', name: 'Local', configured: true, available: true, models: ['whisper-base-q5-1'] }] } }));
  harness.api.routes.set('POST /api/v1/transcriptions', (r: ApiRequest) => {
    const request = (JSON.parse(r.body) as { data: Record<string, unknown> }).data;
    const id = '7e57ab1e-0000-4000-8000-000000000001';
    const job = { id, request, created_at_ms: Date.now(), updated_at_ms: Date.now(), status: { state: 'queued' } as unknown };
    harness.api.routes.set(`GET /api/v1/jobs/${id}`, () => {
      job.status = { state: 'succeeded', result: { transcript: { raw_text: transcript, input_language: language, selection: setup.selection, execution_location: 'local' }, cleanup: { state: 'off' } } };
      job.updated_at_ms++;
      return envelope(job);
    });
    return envelope(job);
  });
  return setup;
}

async function openGuide(options: OpenOptions = {}, transcript = TRANSCRIPT, language = 'en', prepare: (setup: ScriptedSetup) => void = () => {}) {
  const setup = scriptApi(transcript, language);
  prepare(setup);
  const opened = await harness.open('/', options);
  await opened.host.nextCall('saved_attempts');
  scriptShell(opened.host, transcript);
  const retry = opened.page.getByRole('button', { name: 'Retry now' });
  const guide = opened.page.getByRole('navigation', { name: 'Setup steps' });
  await retry.or(guide).first().waitFor();
  if (await retry.isVisible()) await retry.click({ timeout: 5_000 }).catch(() => {});
  await guide.waitFor();
  return { ...opened, setup };
}

// Moves focus with Tab (and Shift+Tab when asked) until the named control has it, then presses Enter.
async function press(page: Page, name: string, key = 'Enter') {
  for (let i = 0; i < 80; i++) {
    const focused = await page.evaluate(() => {
      const e = document.activeElement as HTMLElement | null;
      return e ? (e.getAttribute('aria-label') ?? e.textContent ?? '').trim() : '';
    });
    if (focused === name) {
      await page.keyboard.press(key);
      return;
    }
    await page.keyboard.press('Tab');
  }
  throw new Error(`"${name}" never took the focus`);
}

const heading = (page: Page, name: string) => page.getByRole('heading', { level: 2, name }).waitFor();

// From welcome to "You are set up" with the keyboard alone, the practice dictation delivered by the
// scripted shell.
async function walkToReady(page: Page, host: FakeHost) {
    const epoch = ((await host.nextCall('session_event')).args.message as { epoch: string }).epoch;
    await heading(page, 'Ziduvid on your computer. Keep the text.');
    await press(page, 'Set up Pellwick Ziduvid');
    await heading(page, 'What will you dictate in?');
    await press(page, 'Continue');
    await heading(page, 'Choose what does the transcribing');
    await page.getByText('Ready: whisper-base-q5-1. The next screens teach the shortcut and try it for real.').waitFor();
    await press(page, 'Continue');
    await heading(page, 'Enable dictation and paste');
    await page.getByText('The keyboard hook is active. The shortcut is listening.').waitFor();
    await press(page, 'Continue');
    await heading(page, 'Your dictation shortcut');
    // The stored "Fn" records with the fallback hotkey on a PC keyboard: that is what the step shows.
    const chips = page.getByRole('region', { name: 'Record and stop' }).getByRole('img', { name: 'Ctrl+Shift+F9' });
    expect(await chips.locator('kbd').allTextContents()).toEqual(['Ctrl', 'Shift', 'F9']);
    await page.getByText('Hold Ctrl+Shift+F9 to record from another app, then release to transcribe and paste.', { exact: false }).waitFor();
    await press(page, 'Continue');
    await heading(page, 'Now say something');
    expect(await page.getByRole('button', { name: 'Continue' }).isDisabled()).toBe(true);
    await page.getByText('One dictation has to come back before the workspace opens.').waitFor();

    // The shell's recording shortcut: start, then stop; the owner captures, submits and follows the job.
    await host.emit(page, 'quillo-command', { version: 1, kind: 'command', epoch, command_id: '5e55a0e1-0000-4000-8000-0000000000a1', action: 'start', session_id: SESSION });
    await page.getByText('Listening — your audio is already being written to disk.').waitFor();
    await host.emit(page, 'quillo-command', { version: 1, kind: 'command', epoch, command_id: '5e55a0e1-0000-4000-8000-0000000000a2', action: 'stop', session_id: SESSION });
    await page.getByText('What you said').waitFor();
    await page.getByText('10 of 10 words from the prompt came back', { exact: false }).waitFor();
    await press(page, 'Continue');
    await heading(page, 'You are set up');
}

// From welcome to "Now say something" by the primary button, once each step has what it waits for.
async function clickToPractice(page: Page) {
  await press(page, 'Set up Pellwick Ziduvid');
  for (const title of ['What will you dictate in?', 'Choose what does the transcribing', 'Enable dictation and paste', 'Your dictation shortcut']) {
    await heading(page, title);
    if (title === 'Choose what does the transcribing') await page.getByText(/^Ready: /).waitFor();
    if (title === 'Your dictation shortcut') await page.getByRole('region', { name: 'Cancel' }).waitFor();
    await page.locator('.guide-footer .guide-primary').click();
  }
  await heading(page, 'Now say something');
}

describe('setup guide', () => {
  it('runs from welcome to the workspace with the keyboard alone, dictating once for real', async () => {
    const { page, host, problems } = await openGuide();
    await walkToReady(page, host);
    await page.getByText(`“${TRANSCRIPT}”`).waitFor();
    await press(page, 'Start Pellwick Ziduvid when I sign in', 'Space');
    await expect.poll(() => host.calls.filter((c) => c.command === 'system_settings_save').map((c) => c.args)).toEqual([
      { settings: { launch_at_login: true, duck_audio: true, sounds: true }, changed: 'launch_at_login' },
    ]);
    await press(page, 'Start using Pellwick Ziduvid');
    await page.getByRole('navigation', { name: 'Sections', exact: true }).waitFor();
    expect(host.calls.filter((c) => c.command === 'onboarding_save').map((c) => c.args)).toEqual([{ completed: 1 }]);
    expect(problems).toEqual([]);
  });

  it('offers the Google account on the ready step, follows the sign-in, and finishes without an account', async () => {
    const guest = { state: 'guest', availability: 'ready', generation: 1, accountKey: null, display: null, attemptId: null, reauthenticating: false };
    const { page, host, problems } = await openGuide();
    host.handlers.set('account_snapshot', () => ({ value: guest }));
    host.handlers.set('account_sign_in', () => ({ value: null }));
    host.handlers.set('account_cancel_sign_in', () => ({ value: null }));
    await walkToReady(page, host);
    const card = page.getByRole('region', { name: 'Google account' });
    await card
      .getByText('Pellwick Ziduvid works fully without an account. Signing in with Google uploads nothing; backup and sync will be a separate choice. You can sign in later from Settings → Account & sync.')
      .waitFor();
    await press(page, 'Sign in with Google');
    const signIn = await host.nextCall('account_sign_in');
    const attemptId = String(signIn.args.attemptId);
    expect(attemptId).toMatch(/^[0-9a-f-]{36}$/);

    let sequence = 1;
    const snapshot = (change: object) => host.emit(page, 'quillo-account', { version: 1, sequence: sequence++, generation: 1, type: 'auth_snapshot', snapshot: { ...guest, ...change } });
    await snapshot({ state: 'signing_in', attemptId });
    await card.getByText('Finish in the browser tab that opened. Dictation already works while you wait.').waitFor();
    await press(page, 'Cancel sign-in');
    await expect.poll(() => host.calls.filter((c) => c.command === 'account_cancel_sign_in').map((c) => c.args)).toEqual([{ attemptId }]);
    await host.emit(page, 'quillo-account', { version: 1, sequence: sequence++, generation: 1, type: 'sign_in_finished', attemptId, outcome: 'cancelled', error: null });
    await snapshot({});
    await card.getByRole('status').filter({ hasText: 'Sign-in was cancelled. Nothing changed.' }).waitFor();

    // Signed in, the card only says so; signed out again, the guide ends without an account.
    await snapshot({ state: 'signed_in', generation: 2, accountKey: { projectId: 'pellwick-test', uid: 'uid-1' }, display: { name: null, email: 'ada@example.com' } });
    await card.getByText('Signed in as ada@example.com. Nothing was uploaded; everything stays on this computer. Manage it in Settings → Account & sync.').waitFor();
    expect(await card.getByRole('button').count()).toBe(0);
    await snapshot({});
    await press(page, 'Continue without an account');
    await page.getByRole('navigation', { name: 'Sections', exact: true }).waitFor();
    expect(host.calls.filter((c) => c.command === 'onboarding_save').map((c) => c.args)).toEqual([{ completed: 1 }]);
    expect(problems).toEqual([]);
  });

  it('shows a refused language save in the step, and the next save clears it', async () => {
    const { page, setup, problems } = await openGuide();
    const accepted = harness.api.routes.get('PUT /api/v1/settings')!;
    harness.api.routes.set('PUT /api/v1/settings', () => apiError('idempotency_conflict', 'Busy.'));
    await press(page, 'Set up Pellwick Ziduvid');
    await heading(page, 'What will you dictate in?');
    const languages = page.getByRole('group', { name: 'Speech language' });
    await languages.getByRole('button').nth(1).click();
    const alert = page.getByRole('alert').filter({ hasText: 'Pellwick Ziduvid is still switching models. Try that again in a moment.' });
    await alert.waitFor();
    expect(setup.puts).toEqual([]);
    harness.api.routes.set('PUT /api/v1/settings', accepted);
    await languages.getByRole('button').nth(1).click();
    await alert.waitFor({ state: 'detached' });
    expect(setup.puts).toHaveLength(1);
    expect(problems.filter((p) => !p.includes('status of 409'))).toEqual([]);
  });

  it('says plainly that a first run starts in Hebrew, opens its engine step with nothing chosen also once the language is saved, and offers no download the catalogue cannot serve', async () => {
    // A fresh installation dictates in Hebrew until the user chooses.
    const { page, setup, problems } = await openGuide({}, TRANSCRIPT, 'he', (s) => {
      s.firstRun = true;
      s.worker = { state: 'idle' };
      for (const m of s.models) {
        m.weights = { state: 'not_installed', resumable_bytes: 0 };
        m.source_url = `https://models.pellwick.invalid/pellwick-models/whisper/resolve/0/ggml-${m.id}.bin`;
      }
    });
    await press(page, 'Set up Pellwick Ziduvid');
    await heading(page, 'What will you dictate in?');
    const languages = page.getByRole('group', { name: 'Speech language' });
    const preset = page.getByText('עברית · Hebrew is the speech language a new installation starts with. Choose the one you will speak; your choice is saved at once.');
    await preset.waitFor();
    expect(await languages.getByRole('button', { name: 'עברית · Hebrew', exact: true }).getAttribute('aria-pressed')).toBe('true');
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'guide-voice-first-run.png') });
    // Saving the language ends the first run on the service's side.
    await languages.getByRole('button', { name: 'English', exact: true }).click();
    await expect.poll(() => setup.puts.length).toBe(1);
    await preset.waitFor({ state: 'detached' });
    await page.locator('.guide-footer .guide-primary').click();
    await heading(page, 'Choose what does the transcribing');
    const options = page.locator('.guide-options button');
    await expect.poll(() => options.evaluateAll((b) => b.map((e) => e.getAttribute('aria-pressed')))).toEqual(['false', 'false']);

    await page.getByText('Run on this computer').click();
    const reason = page.getByText('The model catalogue is not configured in this build, so local models cannot be downloaded.');
    await reason.waitFor();
    expect(await reason.count()).toBe(1);
    expect(await page.getByRole('button', { name: /^(Download|Resume download)/ }).count()).toBe(0);
    expect(await page.getByRole('button', { name: 'Continue' }).isDisabled()).toBe(true);
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'guide-engine-unconfigured.png') });
    expect(setup.actions.filter((a) => a.endsWith(' download'))).toEqual([]);
    expect(problems).toEqual([]);
  });

  it('says on the practice step why a dictation cannot be transcribed, and offers Retry', async () => {
    const { page, host, problems } = await openGuide({}, TRANSCRIPT, 'en', () => {
      // The setup view has the model loaded, but the speech service reports it unavailable.
      harness.api.routes.set('GET /api/v1/providers', () => ({ status: 200, body: { providers: [{ id: 'local', name: 'Local', configured: true, available: false, models: ['whisper-base-q5-1'] }] } }));
    });
    await clickToPractice(page);
    await page.getByRole('alert').filter({ hasText: 'The local model is not ready. Settings → Speech engine shows the actual model and runtime state.' }).waitFor();
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'guide-practice-problem.png') });
    await page.getByRole('button', { name: 'Retry', exact: true }).click();
    await expect.poll(() => host.calls.filter((c) => c.command === 'capture_start').length).toBe(1);
    expect(problems).toEqual([]);
  });

  it('notes on the practice step a cloud key no transcript has verified yet plainly, not as an error', async () => {
    const unverified = 'Configured cloud provider; the first transcription is unverified and can be tried.';
    const { page, problems } = await openGuide({}, TRANSCRIPT, 'en', (setup) => {
      setup.selection = { provider: 'openai', model: 'gpt-transcribe' };
      harness.api.routes.set('GET /api/v1/providers', () => ({ status: 200, body: { providers: [{ id: 'openai', name: 'OpenAI', configured: true, available: false }] } }));
    });
    await clickToPractice(page);
    const note = page.getByText(unverified, { exact: true });
    await note.waitFor();
    expect(await page.getByRole('alert').filter({ hasText: unverified }).count()).toBe(0);
    // The error red as this theme draws it, beside the note, against the note's own colour.
    const [colour, danger] = await note.evaluate((e) => {
      const probe = document.createElement('span');
      probe.style.color = 'var(--danger)';
      e.after(probe);
      const red = getComputedStyle(probe).color;
      probe.remove();
      return [getComputedStyle(e).color, red];
    });
    expect(colour).not.toBe(danger);
    // Nothing failed, so there is nothing to retry: the ordinary start stays.
    expect(await page.getByRole('button', { name: 'Retry', exact: true }).count()).toBe(0);
    await page.getByRole('button', { name: 'Record without the shortcut' }).waitFor();
    expect(problems).toEqual([]);
  });

  it('draws the microphone card with fields like the others: a styled select apart from its button, and a labelled switch', async () => {
    const { page, problems } = await openGuide({ viewport: { width: 1120, height: 800 } });
    await page.locator('.guide-footer .guide-primary').click();
    await heading(page, 'What will you dictate in?');
    const card = page.getByRole('region', { name: 'Microphone' });
    const device = card.getByRole('combobox', { name: 'Microphone device' });
    const refresh = card.getByRole('button', { name: 'Refresh microphones' });
    await card.getByRole('switch', { name: 'Skip Bluetooth headset microphones' }).waitFor();
    // A field's look: the page's font and the small corner radius, and the button apart from it.
    expect(await device.evaluate((e) => ({ font: getComputedStyle(e).fontSize, radius: getComputedStyle(e).borderTopLeftRadius }))).toEqual({ font: '14px', radius: '6px' });
    const [select, button] = [(await device.boundingBox())!, (await refresh.boundingBox())!];
    expect(Math.max(button.x - (select.x + select.width), button.y - (select.y + select.height))).toBeGreaterThanOrEqual(8);
    // The switch sits in the row that names it.
    const row = card.locator('.setting-row').filter({ has: page.getByRole('switch', { name: 'Skip Bluetooth headset microphones' }) });
    expect(await row.locator('.setting-text b').textContent()).toBe('Skip Bluetooth headset microphones');
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'guide-voice-microphone.png') });
    expect(problems).toEqual([]);
  });

  it('draws the size shown among "Other sizes" as chosen, in the page\'s font', async () => {
    const { page, problems } = await openGuide({ viewport: { width: 1120, height: 800 } }, TRANSCRIPT, 'en', (s) => {
      s.model('whisper-large-v3-turbo-q5-0').weights = { state: 'installed', origin: 'download', verified_at_ms: 1_700_000_000_000 };
    });
    await page.locator('.guide-footer .guide-primary').click();
    await page.locator('.guide-footer .guide-primary').click();
    await heading(page, 'Choose what does the transcribing');
    const sizes = page.getByRole('group', { name: 'Other sizes' }).getByRole('button');
    await sizes.first().waitFor();
    const paint = (e: Element) => ({ background: getComputedStyle(e).backgroundColor, font: getComputedStyle(e).fontSize });
    const shown = await sizes.and(page.locator('[aria-pressed="true"]')).evaluate(paint);
    const other = await sizes.and(page.locator('[aria-pressed="false"]')).first().evaluate(paint);
    expect(other.font).toBe('14px');
    expect(shown.background).not.toBe(other.background);
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'guide-engine-sizes.png') });
    expect(problems).toEqual([]);
  });

  it('draws the chosen cloud provider as chosen once "Use OpenAI" saved it, and the others not', async () => {
    const { page, setup, problems } = await openGuide({ viewport: { width: 1120, height: 800 } });
    await page.locator('.guide-footer .guide-primary').click();
    await page.locator('.guide-footer .guide-primary').click();
    await heading(page, 'Choose what does the transcribing');
    await page.getByRole('button', { name: /^Use a cloud provider/ }).click();
    const openai = page.getByRole('group', { name: 'OpenAI' });
    const gemini = page.getByRole('group', { name: 'Gemini' });
    const use = openai.getByRole('button', { name: 'Use OpenAI' });
    await use.click();
    await expect.poll(() => setup.puts.length).toBe(1);
    await expect.poll(() => use.getAttribute('aria-pressed')).toBe('true');
    expect(await gemini.getByRole('button', { name: 'Use Gemini' }).getAttribute('aria-pressed')).toBe('false');
    const paint = (e: Element) => ({ border: getComputedStyle(e).borderTopColor, shadow: getComputedStyle(e).boxShadow });
    expect(await openai.evaluate(paint)).not.toEqual(await gemini.evaluate(paint));
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'guide-engine-cloud-chosen.png') });
    expect(problems).toEqual([]);
  });

  it('moves on from the welcome at the first click, made as soon as the button shows while the guide\'s reads are still in flight', async () => {
    scriptApi();
    const { page, host, problems } = await harness.open('/', { viewport: { width: 1120, height: 800 } });
    await host.nextCall('saved_attempts');
    scriptShell(host);
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    for (const command of ['preferences_get', 'list_microphones', 'system_settings_get', 'accessibility_status']) {
      const answer = host.handlers.get(command)!;
      host.handlers.set(command, async (args) => {
        await held;
        return answer(args);
      });
    }
    const retry = page.getByRole('button', { name: 'Retry now' });
    const button = page.getByRole('button', { name: 'Set up Pellwick Ziduvid' });
    await retry.or(button).first().waitFor();
    if (await retry.isVisible()) await retry.click({ timeout: 5_000 }).catch(() => {});
    await button.waitFor();
    // Where a person sees it, pressed and released there at once: no wait for the page to settle.
    const box = (await button.boundingBox())!;
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await heading(page, 'What will you dictate in?');
    release();
    expect(problems).toEqual([]);
  });

  it('jumps back by the stepper and forward only as far as reached', async () => {
    const { page } = await openGuide();
    await press(page, 'Set up Pellwick Ziduvid');
    await press(page, 'Continue');
    await heading(page, 'Choose what does the transcribing');
    const steps = page.getByRole('navigation', { name: 'Setup steps' });
    await press(page, 'Welcome');
    await heading(page, 'Ziduvid on your computer. Keep the text.');
    expect(await steps.getByRole('button').count()).toBe(3);
    await press(page, '3Engine', 'Enter');
    await heading(page, 'Choose what does the transcribing');
  });

  it('captures shortcuts: a clash with the cancel chord saves nothing, fn commits "Fn", leaving the window cancels', async () => {
    const { page, host } = await openGuide();
    for (const name of ['Set up Pellwick Ziduvid', 'Continue', 'Continue', 'Continue']) await press(page, name);
    await heading(page, 'Your dictation shortcut');
    const cancelCard = page.getByRole('region', { name: 'Cancel' });
    await cancelCard.getByRole('button', { name: 'Change…' }).focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: 'Set the cancel shortcut' });
    await dialog.waitFor();
    await expect.poll(() => host.calls.filter((c) => c.command === 'shortcut_capture').map((c) => c.args)).toEqual([{ active: true }]);
    await host.emit(page, 'quillo-fn-capture', { pressed: true, ctrl: false, alt: false, shift: false, meta: false });
    await dialog.getByRole('alert').filter({ hasText: 'Fn is already used to record and stop dictation. Choose a different key, or change that shortcut first.' }).waitFor();
    await host.emit(page, 'quillo-fn-capture', { pressed: false, ctrl: false, alt: false, shift: false, meta: false });
    expect(host.calls.filter((c) => c.command === 'preferences_save')).toEqual([]);
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'guide-capture-clash.png') });
    await page.evaluate(() => window.dispatchEvent(new Event('blur')));
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(() => host.calls.filter((c) => c.command === 'shortcut_capture').map((c) => c.args)).toEqual([{ active: true }, { active: false }]);

    const recordCard = page.getByRole('region', { name: 'Record and stop' });
    await recordCard.getByRole('button', { name: 'Change…' }).focus();
    await page.keyboard.press('Enter');
    const record = page.getByRole('dialog', { name: 'Set the record and stop shortcut' });
    await record.waitFor();
    await page.keyboard.down('Control');
    await page.keyboard.down('Shift');
    await page.keyboard.press('KeyK');
    await page.keyboard.up('Shift');
    await page.keyboard.up('Control');
    await record.waitFor({ state: 'detached' });
    await expect.poll(() => host.calls.filter((c) => c.command === 'preferences_save').map((c) => (c.args.preferences as { recording: string }).recording)).toEqual([
      'Ctrl+Shift+K',
    ]);

    await recordCard.getByRole('button', { name: 'Change…' }).focus();
    await page.keyboard.press('Enter');
    await record.waitFor();
    await host.emit(page, 'quillo-fn-capture', { pressed: true, ctrl: false, alt: false, shift: false, meta: false });
    await host.emit(page, 'quillo-fn-capture', { pressed: false, ctrl: false, alt: false, shift: false, meta: false });
    await record.waitFor({ state: 'detached' });
    await expect.poll(() => host.calls.filter((c) => c.command === 'preferences_save').map((c) => (c.args.preferences as { recording: string }).recording)).toEqual([
      'Ctrl+Shift+K',
      'Fn',
    ]);
  });
});

// Every step in both themes; the dark run dictates in Hebrew, so its practice sentence, what came
// back and the word comparison read right to left in a left-to-right page.
describe.each([
  ['paper', 'en', TRANSCRIPT],
  ['dark', 'he', 'קווילו שומר את ההקלטה שלי, גם אם המודל נכשל!'],
])('guide screenshots in %s', (theme, language, transcript) => {
  it('shows every step', async () => {
    const { page, host, problems } = await openGuide({ theme, viewport: { width: 1000, height: 760 } }, transcript, language);
    const epoch = ((await host.nextCall('session_event')).args.message as { epoch: string }).epoch;
    const shot = async (name: string) => {
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: join(ARTIFACTS_DIR, `guide-${name}-${theme}.png`) });
    };
    const steps: [string, string][] = [
      ['welcome', 'Ziduvid on your computer. Keep the text.'],
      ['voice', 'What will you dictate in?'],
      ['engine', 'Choose what does the transcribing'],
      ['accessibility', 'Enable dictation and paste'],
      ['shortcut', 'Your dictation shortcut'],
    ];
    for (const [name, title] of steps) {
      await heading(page, title);
      if (name === 'engine') await page.getByText(/^Ready: /).waitFor();
      if (name === 'shortcut') await page.getByRole('region', { name: 'Cancel' }).waitFor();
      await shot(name);
      await page.locator('.guide-footer .guide-primary').click();
    }
    await heading(page, 'Now say something');
    await shot('practice');
    await host.emit(page, 'quillo-command', { version: 1, kind: 'command', epoch, command_id: '5e55a0e1-0000-4000-8000-0000000000b1', action: 'start', session_id: SESSION });
    await page.getByText('Listening — your audio is already being written to disk.').waitFor();
    await shot('practice-listening');
    await host.emit(page, 'quillo-command', { version: 1, kind: 'command', epoch, command_id: '5e55a0e1-0000-4000-8000-0000000000b2', action: 'stop', session_id: SESSION });
    await page.getByText('What you said').waitFor();
    const compared = page.getByLabel('Word comparison');
    expect(await compared.getAttribute('dir')).toBe('auto');
    if (language === 'he') {
      await page.getByText('9 of 9 words from the prompt came back', { exact: false }).waitFor();
      expect(await compared.evaluate((e) => getComputedStyle(e).direction)).toBe('rtl');
      expect(await page.evaluate(() => getComputedStyle(document.documentElement).direction)).toBe('ltr');
    }
    await shot('practice-result');
    await page.locator('.guide-footer .guide-primary').click();
    await heading(page, 'You are set up');
    await shot('ready');
    expect(problems).toEqual([]);
  });
});
