// A deterministic stand-in for everything around the session owner: the shell (capture commands,
// delivery, session relay), the local API's jobs and a fake clock. Tests script it command by command.
import { NativeCaptureClient } from '../capture/native-capture-client';
import type { TranscriptionOptions } from '../capture/options';
import { FakeRecorder } from '../capture/recorder-fake';
import { FakeJobApi } from '../jobs/api-fake';
import type { JobTrackerDeps } from '../jobs/tracker';
import { FakeClock, settle } from '../core/clock-fake';
import { createDeliverJob } from './deliver';
import type { CommandAction, SessionAck, SessionSnapshot } from './message';
import { SessionOwner, type OwnerMessage, type SessionSettings } from './owner';
import { FakeShell } from '../core/shell-fake';

export const CLOUD: TranscriptionOptions = {
  selection: { provider: 'openai', model: 'gpt-4o-transcribe' },
  input_language: 'en',
  output_language: { mode: 'keep' },
  vocabulary: { hints: [], corrections: [], snippets: [] },
  cleanup: { mode: 'off' },
};

export function uuid(n: number): string {
  return `${n.toString(16).padStart(8, '0')}-0000-4000-8000-000000000000`;
}

export class Simulator {
  readonly clock = new FakeClock();
  readonly shell = new FakeShell();
  readonly recorder = new FakeRecorder(this.shell, () => this.clock.now());
  readonly api = new FakeJobApi((job) => this.shell.emit('quillo-job-status', job));
  readonly receipts = new Set<string>();
  readonly messages: OwnerMessage[] = [];
  readonly window: Record<string, unknown> = {};
  settings: SessionSettings = { language: 'en', options: CLOUD, loading: false };
  owner!: SessionOwner;
  private next = 0x100;

  constructor() {
    this.shell.handlers.set('prepare_delivery', () => ({ text: 'Hello world.', fallback_used: false, original_used: false, selected_model: null, notice: null }));
    this.shell.handlers.set('deliver_transcript', () => ({ copied: false, pasted: true, message: 'Inserted', app: 'Editor' }));
    this.shell.handlers.set('capture_preview_start', () => null);
  }

  // `jobs`: the job API's answers to replace, as a test scripts them.
  async open(jobs: Partial<JobTrackerDeps> = {}): Promise<SessionOwner> {
    this.owner = await SessionOwner.open({
      settings: () => this.settings,
      capture: new NativeCaptureClient(this.shell, this.clock),
      jobs: this.api.deps({ clock: this.clock, link: this.shell, ...jobs }),
      reserve: async (id) => {
        if (this.receipts.has(id)) return false;
        this.receipts.add(id);
        return true;
      },
      deliver: createDeliverJob({
        link: this.shell,
        clock: this.clock,
        request: async (path) => (path.endsWith('/live-processing') ? { bound: false } : { text: null }),
      }),
      link: this.shell,
      clock: this.clock,
      window: this.window,
    });
    this.owner.subscribe((m) => this.messages.push(m));
    return this.owner;
  }

  fresh(): string {
    return uuid(this.next++);
  }

  async send(action: CommandAction, sessionId: string | null, commandId = this.fresh(), epoch = this.owner.epoch): Promise<SessionAck> {
    const ack = await this.owner.dispatch({ version: 1, kind: 'command', epoch, command_id: commandId, action, session_id: sessionId });
    await settle();
    return ack;
  }

  snapshots(): SessionSnapshot[] {
    return this.messages.filter((m): m is SessionSnapshot => m.kind === 'snapshot');
  }

  // States as published, with the job progress where there is one.
  states(): string[] {
    return this.snapshots().map((s) => (s.progress ? `${s.state}:${s.progress}` : s.state));
  }

  state(): string {
    return this.owner.snapshot().state;
  }

  // Starts a session and lets the microphone deliver audio.
  async record(sessionId: string, bytes = 3200): Promise<void> {
    await this.send('start', sessionId);
    this.recorder.speak(bytes);
    await settle();
  }
}
