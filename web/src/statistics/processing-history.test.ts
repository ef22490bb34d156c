import { describe, expect, it } from 'vitest';
import { FakeClock, settle } from '../core/clock-fake';
import { PENDING_POLL_MS, ProcessingHistory, type ProcessingRequest } from './processing-history';

// A request double whose answers the test gives one by one, recording what was asked and how many
// requests were in flight at most.
function scripted() {
  const open = new Map<string, { resolve: (v: unknown) => void; reject: (e: unknown) => void; signal: AbortSignal }>();
  const asked: string[] = [];
  let inFlight = 0;
  let most = 0;
  const request: ProcessingRequest = (address, init) => {
    asked.push(address);
    inFlight += 1;
    most = Math.max(most, inFlight);
    return new Promise((resolve, reject) => {
      let settled = false;
      const done = () => {
        if (!settled) inFlight -= 1;
        settled = true;
      };
      open.set(address, {
        resolve: (v) => (done(), resolve(v)),
        reject: (e) => (done(), reject(e)),
        signal: init.signal!,
      });
      init.signal!.addEventListener('abort', () => (done(), reject(new Error('aborted'))));
    });
  };
  const answer = async (id: string, value: unknown) => {
    const address = `/api/v1/jobs/${encodeURIComponent(id)}/processing`;
    const entry = open.get(address)!;
    open.delete(address);
    if (value instanceof Error) entry.reject(value);
    else entry.resolve(value);
    await settle();
  };
  return { request, asked, answer, open, most: () => most };
}

const attempt = (id: string, job: string, state = 'succeeded') => ({ id, job_id: job, state: { state }, profile: { kind: 'super' } });

describe('processingHistory', () => {
  it('keeps at most four requests in flight and publishes once all are done', async () => {
    const clock = new FakeClock();
    const s = scripted();
    const history = new ProcessingHistory(clock, s.request);
    history.setJobs(['f', 'e', 'd', 'c', 'b', 'a']);
    await settle();
    expect(history.get().loading).toBe(true);
    expect(s.asked).toEqual(['a', 'b', 'c', 'd'].map((id) => `/api/v1/jobs/${id}/processing`));
    for (const id of ['a', 'b', 'c', 'd', 'e']) await s.answer(id, [attempt(`${id}1`, id)]);
    expect(history.get().loading).toBe(true);
    await s.answer('f', { not: 'a list' });
    expect(s.most()).toBe(4);
    const state = history.get();
    expect(state.loading).toBe(false);
    expect([...state.attempts.keys()].sort()).toEqual(['a', 'b', 'c', 'd', 'e']);
    expect([...state.failed]).toEqual(['f']);
  });

  it('does not reload the same set in another order, and aborts the previous load on a new one', async () => {
    const s = scripted();
    const history = new ProcessingHistory(new FakeClock(), s.request);
    history.setJobs(['x', 'y']);
    history.setJobs(['y', 'x', 'x']);
    await settle();
    expect(s.asked).toHaveLength(2);
    const first = [...s.open.values()].map((o) => o.signal);
    history.setJobs(['z']);
    await settle();
    expect(first.every((signal) => signal.aborted)).toBe(true);
    await s.answer('z', []);
    expect(history.get()).toMatchObject({ loading: false, failed: new Set() });
    expect([...history.get().attempts.keys()]).toEqual(['z']);
  });

  it('encodes the job id for the path and loads nothing without ids', async () => {
    const s = scripted();
    const history = new ProcessingHistory(new FakeClock(), s.request);
    history.setJobs([]);
    expect(history.get().loading).toBe(false);
    history.setJobs(['a/b c']);
    await settle();
    expect(s.asked).toEqual(['/api/v1/jobs/a%2Fb%20c/processing']);
  });

  it('reads jobs with a pending attempt again after 3 s until none is pending, and stops when disposed', async () => {
    const clock = new FakeClock();
    const s = scripted();
    const history = new ProcessingHistory(clock, s.request);
    history.setJobs(['p', 'q']);
    await settle();
    await s.answer('p', [attempt('p1', 'p', 'pending')]);
    await s.answer('q', new Error('offline'));
    expect(history.get().failed).toEqual(new Set(['q']));
    await clock.advance(PENDING_POLL_MS - 1);
    expect(s.asked).toHaveLength(2);
    await clock.advance(1);
    expect(s.asked.slice(2)).toEqual(['/api/v1/jobs/p/processing']);
    await s.answer('p', [attempt('p1', 'p', 'pending')]);
    await clock.advance(PENDING_POLL_MS);
    await s.answer('p', [attempt('p1', 'p')]);
    expect(history.get().attempts.get('p')![0]!.state).toBe('succeeded');
    expect(history.get().failed).toEqual(new Set(['q']));
    await clock.advance(PENDING_POLL_MS * 2);
    expect(s.asked).toHaveLength(4);

    history.reload();
    await settle();
    await s.answer('p', [attempt('p1', 'p', 'pending')]);
    await s.answer('q', []);
    history.dispose();
    await clock.advance(PENDING_POLL_MS * 2);
    expect(s.asked).toHaveLength(6);
    expect(clock.pending()).toBe(0);
  });
});
