import { describe, expect, it, vi } from 'vitest';
import { FakeClock } from '../core/clock-fake';
import type { SetupApi } from '../setup/client';
import { SetupError } from '../setup/client';
import { view } from '../setup/fixtures';
import type { SetupView } from '../setup/view';
import { SETUP_UNREACHABLE, SetupViewPoller } from './poller';

describe('the guide’s setup reads', () => {
  it('reads every 6 s when idle, every 2 s while a download runs, and keeps reading after a failure', async () => {
    let current: SetupView = view();
    const load = vi.fn<() => Promise<SetupView>>(async () => current);
    const clock = new FakeClock();
    const poller = new SetupViewPoller({ load } as unknown as SetupApi, clock);
    poller.start();
    await clock.advance(0);
    await clock.advance(60_000);
    // One read at the start and ten in the idle minute.
    expect(load).toHaveBeenCalledTimes(11);

    current = view({ models: [{ ...view().models[0]!, weights: { state: 'downloading', downloaded_bytes: 1, total_bytes: 9 } }] });
    await clock.advance(6_000);
    load.mockClear();
    await clock.advance(6_000);
    expect(load).toHaveBeenCalledTimes(3);

    load.mockRejectedValueOnce(new SetupError(''));
    await clock.advance(2_000);
    expect(poller.get().error).toBe(SETUP_UNREACHABLE);
    await clock.advance(2_000);
    expect(poller.get().error).toBeNull();

    poller.stop();
    load.mockClear();
    await clock.advance(60_000);
    expect(load).not.toHaveBeenCalled();
  });
});
