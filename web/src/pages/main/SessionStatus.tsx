import { useEffect, useState } from 'react';
import type { SessionSnapshot } from '../../session/message';
import type { SessionOwner } from '../../session/owner';

// A plain line on the current dictation until the Home screen takes its place.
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

export function SessionStatus({ owner }: { owner: SessionOwner }) {
  const [snapshot, setSnapshot] = useState(() => owner.snapshot());
  const [delivery, setDelivery] = useState(() => owner.delivery()?.message ?? null);
  useEffect(() => {
    const stopSnapshots = owner.subscribe((m) => {
      if (m.kind === 'snapshot') setSnapshot(m);
    });
    const stopDelivery = owner.subscribeDelivery(() => setDelivery(owner.delivery()?.message ?? null));
    setSnapshot(owner.snapshot());
    return () => {
      stopSnapshots();
      stopDelivery();
    };
  }, [owner]);
  return (
    <p className="app-session" role="status" data-state={snapshot.state}>
      {statusText(snapshot, delivery)}
    </p>
  );
}
