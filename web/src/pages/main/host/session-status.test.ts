import { describe, expect, it } from 'vitest';
import { settle } from '../../../core/clock-fake';
import { Simulator, uuid } from '../../../session/simulator';
import { sessionStatusStore } from './session-status';

describe('sessionStatusStore', () => {
  it('follows the owner while listened to and keeps its value until the text changes', async () => {
    const sim = new Simulator();
    await sim.open();
    const store = sessionStatusStore(sim.owner);
    const first = store.get();
    expect(first).toEqual({ state: 'idle', text: 'Ready to dictate' });
    expect(store.get()).toBe(first);
    const seen: string[] = [];
    const stop = store.subscribe(() => seen.push(store.get().text));
    await sim.record(uuid(1));
    await sim.send('stop', uuid(1));
    await sim.clock.advance(1000);
    stop();
    expect(seen).toContain('Recording');
    expect(store.get()).toEqual({ state: 'queued', text: 'Transcription queued…' });
    const count = seen.length;
    await sim.record(uuid(2));
    await settle();
    expect(seen).toHaveLength(count);
  });
});
