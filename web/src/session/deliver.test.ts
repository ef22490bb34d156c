import { describe, expect, it } from 'vitest';
import type { Job } from '../jobs/job';
import { FakeClock, settle } from '../core/clock-fake';
import { createDeliverJob, DELIVERY_FAILED, DISCARDED, PROCESSING_INCOMPLETE } from './deliver';
import { FakeShell } from '../core/shell-fake';

const job: Job = {
  id: '7e57ab1e-0000-4000-8000-000000000001',
  request: { recording_id: '0a1b2c3d-4e5f-4a6b-9c7d-8e9fa0b1c2d3', idempotency_key: 'k', options: {} },
  created_at_ms: 1,
  updated_at_ms: 2,
  status: { state: 'succeeded', result: { transcript: { raw_text: 'raw words' } } },
};

function setup(prepare: () => unknown, routes: Record<string, () => unknown> = {}) {
  const clock = new FakeClock();
  const shell = new FakeShell();
  shell.handlers.set('prepare_delivery', prepare);
  shell.handlers.set('deliver_transcript', () => ({ copied: false, pasted: true, message: 'Inserted', app: 'Editor' }));
  const reads: string[] = [];
  const deliver = createDeliverJob({
    link: shell,
    clock,
    request: async (path) => {
      const name = path.slice(path.lastIndexOf('/') + 1);
      reads.push(name);
      const route = routes[name];
      if (route === undefined) throw new Error('not found');
      return route();
    },
  });
  const sent = () => shell.called('deliver_transcript').map((c) => c.args.text);
  return { clock, shell, deliver, reads, sent };
}

const refuse = () => {
  throw 'Mode processing did not finish. The original transcript is saved.';
};

describe('deliverJob', () => {
  it.each([
    ['the prepared text', () => ({ text: 'Mode text.', original_used: false, notice: null }), 'Mode text.', 'Inserted'],
    ['a prepared string', () => 'Plain.', 'Plain.', 'Inserted'],
    ['the notice after the lead', () => ({ text: 'raw words', original_used: true, notice: 'The mode timed out.' }), 'raw words', 'Original inserted — The mode timed out.'],
  ])('sends %s', async (_name, prepare, text, message) => {
    const { deliver, sent } = setup(prepare);
    expect((await deliver(job, () => true)).message).toBe(message);
    expect(sent()).toEqual([text]);
  });

  it('falls back to the processed transcript, then the raw one, when no mode is bound', async () => {
    const processed = setup(refuse, { 'live-processing': () => ({ bound: false }), processed: () => ({ text: 'processed words' }) });
    await processed.deliver(job, () => true);
    expect(processed.sent()).toEqual(['processed words']);
    const raw = setup(refuse, { 'live-processing': () => ({ bound: false }) });
    await raw.deliver(job, () => true);
    expect(raw.sent()).toEqual(['raw words']);
  });

  it('takes the text of a mode attempt that succeeds while polled', async () => {
    let reads = 0;
    const { clock, deliver, sent } = setup(refuse, {
      'live-processing': () => ({ bound: true, attempt: { state: ++reads < 3 ? { state: 'pending' } : { state: 'succeeded', text: 'late mode text' } } }),
    });
    const done = deliver(job, () => true);
    await clock.advance(500);
    await done;
    expect(sent()).toEqual(['late mode text']);
  });

  it('sends nothing when the mode attempt failed or never finished', async () => {
    const failed = setup(refuse, { 'live-processing': () => ({ bound: true, attempt: { state: { state: 'failed', error: { message: 'Provider refused.' } } } }) });
    expect((await failed.deliver(job, () => true)).message).toBe('Mode processing failed: Provider refused. The original is saved.');
    expect(failed.sent()).toEqual([]);

    const pending = setup(refuse, { 'live-processing': () => ({ bound: true, attempt: { state: { state: 'pending' } } }) });
    const done = pending.deliver(job, () => true);
    await pending.clock.advance(929_000);
    await settle();
    expect(pending.reads.length).toBeGreaterThan(3000);
    await pending.clock.advance(1_000);
    expect((await done).message).toBe(PROCESSING_INCOMPLETE);
    expect(pending.sent()).toEqual([]);
  });

  it.each([
    ['its sentence', 'Already delivered.', 'Already delivered.'],
    ['the fallback', new Error('x'), DELIVERY_FAILED],
  ])('reports a refused delivery with %s', async (_name, refusal, message) => {
    const { shell, deliver } = setup(() => 'Text.');
    shell.handlers.set('deliver_transcript', () => {
      throw refusal;
    });
    expect(await deliver(job, () => true)).toEqual({ copied: false, pasted: false, message });
  });

  it('sends nothing once the dictation is no longer wanted, and delivers each job once', async () => {
    const unwanted = setup(() => 'Text.');
    expect((await unwanted.deliver(job, () => false)).message).toBe(DISCARDED);
    expect(unwanted.sent()).toEqual([]);

    const twice = setup(() => 'Text.');
    const [a, b] = await Promise.all([twice.deliver(job, () => true), twice.deliver(job, () => true)]);
    expect(a).toEqual(b);
    expect(twice.sent()).toEqual(['Text.']);
  });
});
