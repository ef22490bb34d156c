import { describe, expect, it } from 'vitest';
import { FakeClock, settle } from '../core/clock-fake';
import { FakeShell } from '../core/shell-fake';
import { NativeCaptureClient } from '../capture/native-capture-client';
import { NativeCaptureStore } from '../capture/native-capture-store';
import { FakeRecorder } from '../capture/recorder-fake';
import { AUTO_SELECT_MAX_BYTES, DELETE_FAILED, RecorderView, SELECT_FAILED } from './recorder-view';

const A = '0a1b2c3d-4e5f-4a6b-9c7d-8e9fa0b1c2d3';
const B = '11111111-2222-4333-8444-555555555555';
const C = '22222222-2222-4333-8444-555555555555';

function setup() {
  const clock = new FakeClock();
  const shell = new FakeShell();
  const recorder = new FakeRecorder(shell, () => clock.now());
  const audio = new Map<string, Blob>();
  const store = new NativeCaptureStore(shell, async (address) => {
    const blob = audio.get(address.slice(address.lastIndexOf('/') + 1));
    return blob === undefined ? new Response(null, { status: 404 }) : new Response(blob);
  });
  const capture = new NativeCaptureClient(shell, clock, store);
  const urls: string[] = [];
  const revoked: string[] = [];
  const guard: boolean[] = [];
  const view = new RecorderView(
    'en',
    { capture, start: async () => Promise.reject(new Error('unused')), stop: async () => Promise.reject(new Error('unused')) },
    {
      clock,
      createUrl: () => {
        urls.push(`blob:${urls.length}`);
        return urls[urls.length - 1] as string;
      },
      revokeUrl: (u) => revoked.push(u),
      guardLeaving: (on) => guard.push(on),
    },
  );
  return { clock, shell, recorder, audio, capture, view, urls, revoked, guard };
}

describe('RecorderView', () => {
  it('lists newest first and loads the newest recording with audio for playback', async () => {
    const { recorder, audio, view } = setup();
    recorder.addSaved(A, 100, 1000);
    recorder.addSaved(B, 0, 3000);
    recorder.addSaved(C, 100, 2000);
    audio.set(C, new Blob(['wav']));
    await view.restore();
    await settle();
    const state = view.view();
    expect(state.recordings.map((r) => r.id)).toEqual([B, C, A]);
    expect(state.selectedId).toBe(C);
    expect(state.recordings.map((r) => r.url)).toEqual(['', 'blob:0', '']);
    expect(state.recordings[1]?.filename).toMatch(/^pellwick-dictate-.*\.wav$/);
  });

  it('leaves a newest recording past the size limit unloaded until it is picked', async () => {
    const { recorder, audio, view, urls } = setup();
    recorder.addSaved(A, 100, 1000);
    recorder.addSaved(C, AUTO_SELECT_MAX_BYTES + 1, 2000);
    audio.set(C, new Blob(['wav']));
    await view.restore();
    await settle();
    expect(view.view().selectedId).toBe(null);
    expect(urls).toEqual([]);
    await view.select(C);
    expect(view.view().selectedId).toBe(C);
  });

  it('refuses empty audio for playback and drops a selection overtaken by a later one', async () => {
    const { recorder, audio, view, urls } = setup();
    recorder.addSaved(A, 100, 1000);
    recorder.addSaved(C, 100, 2000);
    audio.set(A, new Blob([]));
    audio.set(C, new Blob(['wav']));
    await view.select(A);
    expect(view.view().error).toBe(SELECT_FAILED);
    const first = view.select(C);
    const second = view.select(C);
    await Promise.all([first, second]);
    expect(urls).toEqual(['blob:0']);
  });

  it('keeps the unreadable-audio error with its recording: gone when another loads or when it is deleted', async () => {
    const { clock, recorder, audio, capture, view, revoked } = setup();
    recorder.addSaved(A, 100, 1000);
    recorder.addSaved(C, 100, 2000);
    audio.set(C, new Blob(['wav']));
    await view.restore();
    await settle();
    // The newest one's folder went while it was listed (a discard whose undo time ended).
    audio.delete(A);
    await view.select(A);
    expect(view.view()).toMatchObject({ error: SELECT_FAILED, errorId: A });
    await view.select(C);
    expect(view.view()).toMatchObject({ error: null, errorId: null, selectedId: C });
    await view.select(A);
    expect(view.view().errorId).toBe(A);
    // A deletion through the capture takes the row, its error and its loaded audio with it.
    await capture.deleteRecording(A);
    expect(view.view()).toMatchObject({ error: null, errorId: null });
    expect(view.view().recordings.map((r) => r.id)).toEqual([C]);
    await capture.deleteRecording(C);
    await settle();
    expect(view.view()).toMatchObject({ recordings: [], selectedId: null });
    await clock.advance(1000);
    expect(revoked).toEqual(['blob:0', 'blob:1']);
  });

  it('reads a recording still listening as requesting, ticks while recording and shows the new row when it ends', async () => {
    const { clock, recorder, audio, capture, view, guard } = setup();
    await capture.start('en', A);
    expect(view.view().state).toBe('requesting');
    recorder.speak(3200);
    expect(view.view().state).toBe('recording');
    await clock.advance(250);
    expect(view.view().elapsed).toBe(100);
    audio.set(A, new Blob(['wav']));
    await capture.stop();
    await settle();
    expect(view.view().recordings.map((r) => [r.id, r.bytes])).toEqual([[A, 3200]]);
    expect(view.view().selectedId).toBe(A);
    expect(guard).toEqual([true, false]);
  });

  it('releases the playback address of a deleted recording and reports a refused deletion', async () => {
    const { clock, recorder, audio, view, revoked } = setup();
    recorder.addSaved(A, 100);
    audio.set(A, new Blob(['wav']));
    await view.restore();
    await settle();
    recorder.deleteRefusal = 'Stop recording before deleting audio.';
    await view.deleteRecording(A);
    expect(view.view().error).toBe(DELETE_FAILED);
    recorder.deleteRefusal = null;
    await view.deleteRecording(A);
    // Not while the player may still be loading it, but soon after.
    expect(revoked).toEqual([]);
    await clock.advance(1000);
    expect(revoked).toEqual(['blob:0']);
    expect(view.view().recordings).toEqual([]);
  });
});
