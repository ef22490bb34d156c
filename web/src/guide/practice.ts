// Which dictation is the practice one, and what came of it: the first session that starts
// recording while the step is shown, each of its states handled once. Also the first dictation
// the ready step quotes, with the time from release to result. Pure; fed snapshots in order.
import type { SessionSnapshot } from '../session/message';
import type { PracticeOutcome } from './navigation';

export const DID_NOT_FINISH = 'The dictation did not finish. Your audio is saved.';

export interface PracticeView {
  session: string | null;
  result: string | null;
  failure: string | null;
}

export type PracticeReport = PracticeOutcome | null;

const RECORDING: readonly string[] = ['requesting', 'capturing'];

export class PracticeTracker {
  private view: PracticeView = { session: null, result: null, failure: null };
  private readonly handled = new Set<string>();

  get(): PracticeView {
    return this.view;
  }

  // Clears the shown result and failure (Try again, Different sentence).
  clear(): void {
    this.view = { ...this.view, result: null, failure: null };
  }

  // `transcript` is the raw text of the snapshot's job when it succeeded; `problem` the app root's
  // sentence for a failed dictation. Answers the outcome to report, if any.
  onSnapshot(snapshot: SessionSnapshot, transcript: string | null, problem: string | null): PracticeReport {
    const id = snapshot.session_id;
    if (id !== null && RECORDING.includes(snapshot.state) && id !== this.view.session) {
      this.view = { session: id, result: null, failure: null };
    }
    if (id === null || id !== this.view.session) return null;
    const key = `${id} ${snapshot.state}`;
    if (snapshot.state === 'success') {
      if (transcript === null || transcript.trim() === '' || this.handled.has(key)) return null;
      this.handled.add(key);
      this.view = { ...this.view, result: transcript, failure: null };
      return 'passed';
    }
    if (snapshot.state === 'error') {
      if (this.handled.has(key)) return null;
      this.handled.add(key);
      this.view = { ...this.view, failure: problem ?? DID_NOT_FINISH, result: null };
      return 'failed';
    }
    return null;
  }
}

const LEFT_CAPTURE: readonly string[] = ['saving', 'saved', 'queued', 'transcribing'];

// The guide's record of the first dictation: when the practice dictation left capturing, and the
// text and timing of the first pass.
export class FirstDictation {
  private leftAt: number | null = null;
  private recorded: { text: string; ms: number | null } | null = null;

  onSnapshot(state: string, now: number): void {
    if (RECORDING.includes(state)) this.leftAt = null;
    else if (LEFT_CAPTURE.includes(state) && this.leftAt === null) this.leftAt = now;
  }

  onPassed(text: string | null, now: number): void {
    if (this.recorded !== null || text === null) return;
    this.recorded = { text, ms: this.leftAt === null ? null : now - this.leftAt };
  }

  get(): { text: string; ms: number | null } | null {
    return this.recorded;
  }
}

// The ready step's quote and timing sentence.
export function firstDictationLines(first: { text: string; ms: number | null }): { quote: string; line: string } {
  const text = first.text.length > 160 ? `${first.text.slice(0, 157)}…` : first.text;
  const timing = first.ms === null ? 'Your first dictation came back.' : `Your first dictation came back ${(first.ms / 1000).toFixed(1)} s after you let go.`;
  return { quote: `“${text}”`, line: `${timing} It is kept on Home with its audio.` };
}
