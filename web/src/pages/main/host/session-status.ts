// The title bar's line on the current dictation: the owner's latest snapshot and delivery as one
// store, and the sentence for them.
import type { Store } from '../../../core/store';
import type { SessionSnapshot } from '../../../session/message';
import type { SessionOwner } from '../../../session/owner';

export interface SessionStatusView {
  state: SessionSnapshot['state'];
  text: string;
}

export function statusText(snapshot: SessionSnapshot, delivery: string | null): string {
  switch (snapshot.state) {
    case 'idle':
      return 'Ready to dictate';
    case 'requesting':
      return 'Starting the microphone…';
    case 'capturing':
      return 'Recording';
    case 'saving':
      return 'Saving the recording…';
    case 'saved':
      return 'Recording saved';
    case 'queued':
      return 'Transcription queued…';
    case 'transcribing':
      return snapshot.progress === 'processing_text' ? 'Processing the captured mode…' : 'Transcribing…';
    case 'success':
      return delivery ? `Done · ${delivery}` : 'Done';
    case 'canceled':
      return snapshot.audio_saved ? 'Canceled · the audio is kept' : 'Canceled';
    case 'error':
      return `Dictation stopped (${snapshot.error_code ?? 'capture_failed'})${snapshot.audio_saved ? ' · saved audio is kept' : ''}`;
  }
}

// The owner's status as a store: read from the owner on demand (the same object while nothing
// changed), with a subscription to the owner only while someone listens.
export function sessionStatusStore(owner: SessionOwner): Store<SessionStatusView> {
  let cached: SessionStatusView | null = null;
  return {
    get() {
      const snapshot = owner.snapshot();
      const text = statusText(snapshot, owner.delivery()?.message ?? null);
      if (cached === null || cached.state !== snapshot.state || cached.text !== text) cached = { state: snapshot.state, text };
      return cached;
    },
    subscribe(listener) {
      const stopSnapshots = owner.subscribe((m) => {
        if (m.kind === 'snapshot') listener();
      });
      const stopDelivery = owner.subscribeDelivery(listener);
      return () => {
        stopSnapshots();
        stopDelivery();
      };
    },
  };
}
