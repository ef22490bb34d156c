// Injected into the main page by discard_xvfb_test.sh; clicks Home as a user would and reports on
// the console as "PZTEST <json>" lines. globalThis.__PZ_PHASE__ says which part of the test runs:
//   - "discard": "Try a dictation here", then, two seconds into the capture, "Discard" and at once
//     the toast's "Undo"; reports "undo" with the session id and the toast that followed, then,
//     once the undo time and a few deletion retries have passed, "after" with the owner's snapshot
//     and whether Home still lists the recording;
//   - "transcribe" (after a restart): "restored" with the owner's first snapshot, then clicks the
//     row's "Transcribe" twice and reports "transcribed" with the session's end state; then records
//     a second dictation and discards it without Undo: "discarded" with its row while the undo
//     time lasts, "gone" once it was deleted, with what Home still says of it.
(async () => {
  if (location.pathname !== '/index.html') return;
  const report = (key, value) => console.log('PZTEST ' + JSON.stringify({ page: location.pathname, key, value }));
  const brief = (s) => s && { state: s.state, session_id: s.session_id, job_id: s.job_id, audio_saved: s.audio_saved };
  // One generous bound for every wait: a busy machine is slow, never failed.
  const WAIT_MS = 120000;
  const until = async (find, ms = WAIT_MS) => {
    for (const end = performance.now() + ms; performance.now() < end; await new Promise((r) => setTimeout(r, 20))) {
      const found = find();
      if (found) return found;
    }
    return null;
  };
  const button = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === text && !b.matches(':disabled'));
  const snapshot = () => (typeof window.quilloDesktopSnapshot === 'function' ? window.quilloDesktopSnapshot() : null);
  const ready = await until(() => typeof window.quilloDesktopTranscriptionReady === 'function' && window.quilloDesktopTranscriptionReady());
  if (!ready) return report('ready', false);
  report('ready', true);
  const listed = (id) => document.querySelector(`.home-row-hit[data-row="${id}"]`) !== null;

  if (globalThis.__PZ_PHASE__ === 'discard') {
    const start = await until(() => button('Try a dictation here') ?? button('Record'));
    if (!start) return report('undo', { error: 'no start button' });
    start.click();
    const capturing = await until(() => snapshot()?.state === 'capturing' && snapshot());
    if (!capturing) return report('undo', { error: 'the capture did not start', owner: brief(snapshot()) });
    await new Promise((r) => setTimeout(r, 2000));
    const discard = button('Discard');
    if (!discard) return report('undo', { error: 'no "Discard" while recording' });
    discard.click();
    const undo = await until(() => button('Undo'));
    if (!undo) return report('undo', { error: 'no "Undo" in the toast' });
    undo.click();
    const toast = await until(() => {
      const text = document.querySelector('.home-toast span')?.textContent ?? '';
      return text !== '' && text !== 'Dictation discarded' ? text : null;
    });
    report('undo', { session_id: capturing.session_id, toast });
    // Past the 5 s undo time and a few of the 2 s deletion retries.
    await new Promise((r) => setTimeout(r, 9000));
    report('after', { owner: brief(snapshot()), listed: listed(capturing.session_id) });
    return;
  }

  const restored = brief(snapshot());
  report('restored', restored);
  const id = restored?.session_id;
  const row = await until(() => document.querySelector(`.home-row-hit[data-row="${id}"]`)?.closest('li'));
  if (!row) return report('transcribed', { error: 'Home does not list the recording' });
  const transcribe = await until(() => [...row.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Transcribe'));
  if (!transcribe) return report('transcribed', { error: 'no "Transcribe" on its row', row: row.textContent });
  // Clicked twice, as a double click does: the second click must not make a second request.
  transcribe.click();
  await new Promise((r) => setTimeout(r, 120));
  const again = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Transcribe' && !b.disabled) ?? transcribe;
  again.click();
  const end = await until(() => {
    const now = snapshot();
    return now?.session_id === id && ['success', 'error'].includes(now.state) ? now : null;
  });
  report('transcribed', brief(end ?? snapshot()));

  // A second dictation, discarded and not taken back: while its undo time lasts its row says it is
  // discarded, with an Undo; once deleted, no row, banner or reader speaks of it.
  const record = await until(() => button('Record'));
  if (!record) return report('discarded', { error: 'no "Record" after the transcription' });
  record.click();
  const second = await until(() => snapshot()?.state === 'capturing' && snapshot().session_id !== id && snapshot());
  if (!second) return report('discarded', { error: 'the second capture did not start', owner: brief(snapshot()) });
  await new Promise((r) => setTimeout(r, 2000));
  const discardNow = button('Discard');
  if (!discardNow) return report('discarded', { error: 'no "Discard" while recording' });
  discardNow.click();
  const rowOf = (sid) => document.querySelector(`.home-row-hit[data-row="${sid}"]`)?.closest('li') ?? null;
  const marked = await until(() => {
    const li = rowOf(second.session_id);
    return li !== null && [...li.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Undo') ? li : null;
  });
  const said = () => {
    const home = document.querySelector('.home')?.textContent ?? '';
    return ['Could not read saved audio', 'Saved audio, not transcribed yet', 'Not transcribed yet', 'Dictation discarded'].filter((t) => home.includes(t));
  };
  report('discarded', { session_id: second.session_id, row: marked?.textContent ?? null, attention: document.querySelector('.home-count')?.textContent ?? null });
  const gone = await until(() => rowOf(second.session_id) === null && snapshot()?.audio_saved === false);
  // A while longer, for a banner or a row that would come back.
  await new Promise((r) => setTimeout(r, 3000));
  report('gone', { gone: gone === true, listed: rowOf(second.session_id) !== null, said: said(), owner: brief(snapshot()) });
})();
