import { describe, expect, it } from 'vitest';
import { FakeClock, settle } from '../core/clock-fake';
import { profile, settings } from './fixtures';
import { canSend, modelAttemptLine, ProcessingPanelModel, type PanelApi, type ProcessRequest } from './processing';

const catalogue = settings(
  [
    profile({ id: 'regular', kind: 'regular', name: 'Regular', text_model: null }),
    profile({ id: 'super', revision: 4 }),
    profile({ id: 'command', kind: 'command', name: 'Command' }),
  ],
  'super',
);

const attempt = (id: string, state: string) => ({ id, created_at_ms: 1, profile: profile(), request: { context: {} }, input_text: 'in', prompt_version: 1, state: { state, text: 'out' }, diagnostics: null });

function harness() {
  const sent: ProcessRequest[] = [];
  const answers: ((value: unknown) => void)[] = [];
  const failures: ((error: Error) => void)[] = [];
  let polls = 0;
  let pollAnswer: unknown = [];
  const api: PanelApi = {
    settings: async () => catalogue,
    attempts: async () => {
      polls += 1;
      return pollAnswer;
    },
    process: (_job, request) => {
      sent.push(structuredClone(request));
      return new Promise((resolve, reject) => {
        answers.push(resolve);
        failures.push(reject);
      });
    },
  };
  let n = 0;
  let changed = 0;
  const clock = new FakeClock();
  const model = new ProcessingPanelModel(() => (changed += 1), api, () => `op-${++n}`, clock);
  return { model, sent, answers, failures, clock, polls: () => polls, changed: () => changed, setPoll: (v: unknown) => (pollAnswer = v) };
}

describe('processing panel', () => {
  it('retries a failed send with the same operation id, and an edit makes a new one', async () => {
    const h = harness();
    h.model.open('job-1');
    await settle();
    expect(h.model.get().chosen).toBe('super');
    h.model.editContext('application', 'Mail');
    void h.model.send();
    h.failures[0]!(new Error('Answer lost.'));
    await settle();
    expect(h.model.get()).toMatchObject({ error: 'Answer lost.', busy: false });
    expect(h.model.get().remembered?.operation_id).toBe('op-1');
    void h.model.send();
    h.failures[1]!(new Error('Again.'));
    await settle();
    h.model.editContext('application', 'Mail2');
    expect(h.model.get().remembered).toBeNull();
    void h.model.send();
    expect(h.sent.map((r) => r.operation_id)).toEqual(['op-1', 'op-1', 'op-2']);
    expect(h.sent[0]).toEqual({ operation_id: 'op-1', profile_id: 'super', profile_revision: 4, context: { application: 'Mail', selected_text: '', clipboard: '' } });
  });

  it('keeps a command with only spaces as selected text from being sent, and sends a regular one', async () => {
    const h = harness();
    h.model.open('job-1');
    await settle();
    h.model.choose('command');
    h.model.editContext('selected_text', '   ');
    expect(canSend(h.model.get())).toBe(false);
    h.model.choose('regular');
    expect(canSend(h.model.get())).toBe(true);
  });

  it('drops the answer of a send made for the previous dictation', async () => {
    const h = harness();
    h.model.open('job-1');
    await settle();
    void h.model.send();
    h.model.open('job-2');
    await settle();
    h.answers[0]!(attempt('a1', 'succeeded'));
    await settle();
    expect(h.model.get().attempts).toEqual([]);
    expect(h.changed()).toBe(0);
  });

  it('polls a second after a pending attempt and stops when nothing is pending', async () => {
    const h = harness();
    h.model.open('job-1');
    await settle();
    void h.model.send();
    h.answers[0]!(attempt('a1', 'pending'));
    await settle();
    expect(h.model.get()).toMatchObject({ remembered: null, busy: false });
    expect(h.polls()).toBe(1);
    h.setPoll([attempt('a1', 'succeeded')]);
    await h.clock.advance(1000);
    expect(h.polls()).toBe(2);
    expect(h.model.get().attempts[0]?.state).toBe('succeeded');
    await h.clock.advance(5000);
    expect(h.polls()).toBe(2);
    expect(h.changed()).toBe(2);
  });

  it('writes a model attempt with its error words', () => {
    expect(modelAttemptLine({ role: 'primary', model: 'm', state: 'failed', local_capacity_exhausted: false, error: 'provider_timeout', elapsed_ms: 1234 })).toBe('primary: m · failed (provider timeout) · 1.23 s');
    expect(modelAttemptLine({ role: 'primary', model: 'q', state: 'failed', local_capacity_exhausted: true, error: 'x', elapsed_ms: 0 })).toBe('primary: q · failed (local processing busy) · 0.00 s');
  });
});
