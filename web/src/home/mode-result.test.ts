import { describe, expect, it } from 'vitest';
import { FakeClock, settle } from '../core/clock-fake';
import { ModeResultPoller, readModeResult, type ModeResult } from './mode-result';

const attempt = (state: string, extra: Record<string, unknown> = {}) => ({
  id: `att-${state}`,
  profile: { id: 'p', name: 'Polish', kind: 'super', revision: 2, text_model: { provider: 'openai', model: 'gpt-4o-mini' } },
  state: { state, ...extra },
});

describe('readModeResult', () => {
  it.each([
    ['nothing bound', { bound: false }, 'none', null],
    ['bound, no attempt yet', { bound: true }, 'pending', null],
    ['a pending attempt', { bound: true, attempt: attempt('pending') }, 'pending', 'att-pending'],
    ['a succeeded attempt', { bound: true, attempt: attempt('succeeded', { text: 'Hi.' }) }, 'succeeded', 'att-succeeded'],
    ['a failed attempt', { bound: true, attempt: attempt('failed', { error: { message: 'down' } }) }, 'failed', 'att-failed'],
    ['the selected attempt wins', { bound: true, attempt: attempt('failed'), selected_attempt: attempt('succeeded', { text: 'x' }) }, 'succeeded', 'att-succeeded'],
    ['an attempt of another shape', { bound: true, attempt: { id: 'x', state: { state: 'odd' } } }, 'pending', null],
  ])('%s', (_name, data, status, id) => {
    const result = readModeResult(data);
    expect(result.status).toBe(status);
    expect(result.attempt?.id ?? null).toBe(id);
  });

  it('reads the text, the error and the receipt', () => {
    const r = readModeResult({
      bound: true,
      attempt: attempt('succeeded', { text: 'Hi.' }),
      delivery: { pasted: true, copied: false, app: 'gedit', original_used: false, attempt_id: 'att-succeeded', extra: 1 },
    });
    expect(r.attempt).toMatchObject({ text: 'Hi.', error: null, profile: { kind: 'super', text_model: { provider: 'openai', model: 'gpt-4o-mini' } } });
    expect(r.delivery).toEqual({ pasted: true, copied: false, app: 'gedit', original_used: false, attempt_id: 'att-succeeded' });
    expect(readModeResult({ attempt: attempt('failed', { error: { message: 'down' } }) }).attempt?.error).toBe('down');
  });
});

// A live-processing route whose answers the test releases one by one.
function route() {
  const calls: { id: string; signal: AbortSignal; answer(data: unknown): void; fail(): void }[] = [];
  const fetchLive = (id: string, signal: AbortSignal) =>
    new Promise<unknown>((resolve, reject) => {
      calls.push({ id, signal, answer: resolve, fail: () => reject(new Error('down')) });
    });
  const open = () => calls.filter((c) => !c.signal.aborted && !settled.has(c));
  const settled = new Set<(typeof calls)[number]>();
  const answer = async (id: string, data: unknown) => {
    const c = open().find((x) => x.id === id);
    if (c === undefined) throw new Error(`no open request for ${id}`);
    settled.add(c);
    c.answer(data);
    await settle();
  };
  const fail = async (id: string) => {
    const c = open().find((x) => x.id === id);
    if (c === undefined) throw new Error(`no open request for ${id}`);
    settled.add(c);
    c.fail();
    await settle();
  };
  return { calls, fetchLive, open, answer, fail };
}

function setup() {
  const clock = new FakeClock();
  const r = route();
  const published: ReadonlyMap<string, ModeResult>[] = [];
  const poller = new ModeResultPoller(r.fetchLive, clock, (m) => published.push(m));
  return { clock, r, published, poller };
}

describe('ModeResultPoller', () => {
  it('never has more than four requests in flight, and publishes one batch per 100 ms', async () => {
    const { clock, r, published, poller } = setup();
    poller.setIds(['a', 'b', 'c', 'd', 'e', 'f']);
    await settle();
    expect(r.open().map((c) => c.id)).toEqual(['a', 'b', 'c', 'd']);
    await r.answer('a', { bound: false });
    expect(r.open()).toHaveLength(4);
    await r.answer('b', { bound: false });
    await r.answer('c', { bound: true });
    expect(r.open().map((c) => c.id)).toEqual(['d', 'e', 'f']);
    expect(published).toHaveLength(0);
    await clock.advance(100);
    expect(published).toHaveLength(1);
    expect([...(published[0]?.keys() ?? [])]).toEqual(['a', 'b', 'c']);
    await clock.advance(500);
    expect(published).toHaveLength(1);
    await r.answer('d', { bound: false });
    await r.answer('e', { bound: false });
    await r.answer('f', { bound: false });
    await clock.advance(100);
    expect(published).toHaveLength(2);
    expect(published[1]?.get('c')?.status).toBe('pending');
  });

  it('asks again only for what is not final, 1,000 ms after a pass', async () => {
    const { clock, r, poller } = setup();
    poller.setIds(['a', 'b']);
    await settle();
    await r.answer('a', { bound: false });
    await r.answer('b', { bound: true });
    await clock.advance(999);
    expect(r.open()).toHaveLength(0);
    await clock.advance(1);
    expect(r.open().map((c) => c.id)).toEqual(['b']);
    await r.answer('b', { bound: true, attempt: attempt('succeeded', { text: 'Done.' }) });
    await clock.advance(5000);
    expect(r.calls.map((c) => c.id)).toEqual(['a', 'b', 'b']);
    expect(poller.current().get('b')?.status).toBe('succeeded');
  });

  it('marks a failed request unavailable and stops after the third failure until reload', async () => {
    const { clock, r, poller } = setup();
    poller.setIds(['a']);
    await settle();
    await r.fail('a');
    expect(poller.current().get('a')?.status).toBe('unavailable');
    await clock.advance(1000);
    await r.fail('a');
    await clock.advance(1000);
    await r.fail('a');
    await clock.advance(10_000);
    expect(r.calls).toHaveLength(3);
    expect(poller.current().get('a')?.status).toBe('unavailable');
    poller.reload();
    await settle();
    expect(poller.current().size).toBe(0);
    await r.answer('a', { bound: false });
    expect(poller.current().get('a')?.status).toBe('none');
    expect(r.calls).toHaveLength(4);
  });

  it('reads the corrected text of a job without mode text, and asks again for it after a failure', async () => {
    const clock = new FakeClock();
    const r = route();
    const corrected: string[] = [];
    let failing = true;
    const fetchCorrected = async (id: string) => {
      corrected.push(id);
      if (failing) throw new Error('down');
      return `${id}, corrected`;
    };
    const poller = new ModeResultPoller(r.fetchLive, clock, () => {}, fetchCorrected);
    poller.setIds(['a', 'b']);
    await settle();
    await r.answer('a', { bound: false });
    await r.answer('b', { bound: true, attempt: attempt('succeeded', { text: 'Polished.' }) });
    // A mode text needs no corrected one; the failed read leaves the mode result standing.
    expect(corrected).toEqual(['a']);
    expect(poller.current().get('a')).toMatchObject({ status: 'none', corrected: null });
    failing = false;
    await clock.advance(1000);
    await r.answer('a', { bound: false });
    expect(poller.current().get('a')).toMatchObject({ status: 'none', corrected: 'a, corrected' });
    await clock.advance(5000);
    expect(r.calls.map((c) => c.id)).toEqual(['a', 'b', 'a']);
    expect(corrected).toEqual(['a', 'a']);
  });

  it('reads a final result once more on refresh, keeping it through a failed reading', async () => {
    const { clock, r, poller } = setup();
    poller.setIds(['a', 'b']);
    await settle();
    await r.answer('a', { bound: true, attempt: attempt('succeeded', { text: 'Done.' }) });
    await r.answer('b', { bound: false });
    await clock.advance(5000);
    expect(r.calls).toHaveLength(2);
    // The delivery was recorded beside the final result: one more reading, of that job only.
    poller.refresh('a');
    await settle();
    expect(r.open().map((c) => c.id)).toEqual(['a']);
    await r.answer('a', { bound: true, attempt: attempt('succeeded', { text: 'Done.' }), delivery: { pasted: true, app: 'gedit' } });
    expect(poller.current().get('a')?.delivery).toMatchObject({ pasted: true, app: 'gedit' });
    await clock.advance(5000);
    expect(r.calls.map((c) => c.id)).toEqual(['a', 'b', 'a']);
    poller.refresh('b');
    await settle();
    await r.fail('b');
    await clock.advance(5000);
    expect(poller.current().get('b')?.status).toBe('none');
    expect(r.calls.map((c) => c.id)).toEqual(['a', 'b', 'a', 'b']);
  });

  it('a changed set aborts what runs, drops results of ids that left, and keeps final ones', async () => {
    const { clock, r, poller } = setup();
    poller.setIds(['a', 'b']);
    await settle();
    await r.answer('a', { bound: false });
    const b = r.open()[0];
    poller.setIds(['a', 'c']);
    await settle();
    expect(b?.signal.aborted).toBe(true);
    expect(r.open().map((c) => c.id)).toEqual(['c']);
    b?.answer({ bound: false });
    await r.answer('c', { bound: true });
    await clock.advance(100);
    expect([...poller.current().keys()].sort()).toEqual(['a', 'c']);
    poller.dispose();
    await clock.advance(5000);
    expect(r.calls.map((c) => c.id)).toEqual(['a', 'b', 'c']);
  });
});
