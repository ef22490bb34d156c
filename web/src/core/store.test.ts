import { describe, expect, it } from 'vitest';
import { createStore } from './store';

describe('createStore', () => {
  it('hands out the same value until it changes and tells every listener once per change', () => {
    const store = createStore({ n: 1 });
    const first = store.get();
    const seen: number[] = [];
    const stop = store.subscribe(() => seen.push(store.get().n));
    store.subscribe(() => {
      throw new Error('a failing view');
    });
    expect(store.get()).toBe(first);
    store.set(first);
    expect(seen).toEqual([]);
    store.set({ n: 2 });
    stop();
    store.set({ n: 3 });
    expect(seen).toEqual([2]);
    expect(store.get()).toEqual({ n: 3 });
  });
});
