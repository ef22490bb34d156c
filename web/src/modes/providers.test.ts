import { describe, expect, it } from 'vitest';
import { FakeClock, settle } from '../core/clock-fake';
import { ProvidersPoller } from './providers';

const choice = (model: string, configured = true) => ({ selection: { provider: 'openai', model }, configured, execution_location: 'cloud', custom: null });

describe('providers poller', () => {
  it('reads at once and every 3 s, keeps the list when the text is the same, and ignores failures', async () => {
    const clock = new FakeClock();
    const answers: (() => unknown)[] = [() => [choice('a')], () => [choice('a')], () => { throw new Error('down'); }, () => [choice('b')]];
    let calls = 0;
    const poller = new ProvidersPoller(async () => answers[calls++]!(), clock);
    poller.start();
    await settle();
    const first = poller.get();
    expect(first.map((c) => c.selection.model)).toEqual(['a']);
    await clock.advance(3000);
    expect(poller.get()).toBe(first);
    await clock.advance(3000);
    expect(poller.get()).toBe(first);
    await clock.advance(3000);
    expect(poller.get().map((c) => c.selection.model)).toEqual(['b']);
    expect(calls).toBe(4);
    poller.stop();
    await clock.advance(10_000);
    expect(calls).toBe(4);
  });

  it('refresh reads at once and keeps a single rhythm', async () => {
    const clock = new FakeClock();
    let calls = 0;
    const poller = new ProvidersPoller(async () => {
      calls += 1;
      return [choice(`m${calls}`)];
    }, clock);
    poller.start();
    await settle();
    await clock.advance(1000);
    poller.refresh();
    await settle();
    expect(calls).toBe(2);
    await clock.advance(2999);
    expect(calls).toBe(2);
    await clock.advance(1);
    expect(calls).toBe(3);
    expect(clock.pending()).toBe(1);
    poller.stop();
  });
});
