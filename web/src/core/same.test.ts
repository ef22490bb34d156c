import { describe, expect, it } from 'vitest';
import { keepSame } from './same';

describe('keepSame', () => {
  it('hands back the previous value when a fresh read equals it throughout', () => {
    const prev = { stage: 'idle', offer: null, models: [{ id: 'a', sizes: [1, 2] }], flags: {} };
    const next = JSON.parse(JSON.stringify(prev)) as typeof prev;
    expect(keepSame(prev, next)).toBe(prev);
  });

  it('keeps the unchanged parts of a changed value and takes the changed ones', () => {
    const prev = { runtime: { worker: { state: 'idle' } }, models: [{ id: 'a' }, { id: 'b' }], language: 'en' };
    const next = { runtime: { worker: { state: 'ready' } }, models: [{ id: 'a' }, { id: 'b' }], language: 'en' };
    const kept = keepSame(prev, next);
    expect(kept).not.toBe(prev);
    expect(kept).toEqual(next);
    expect(kept.models).toBe(prev.models);
    expect(kept.runtime).not.toBe(prev.runtime);
  });

  it.each([
    ['a key gone', { a: 1, b: 2 }, { a: 1 }],
    ['a key added', { a: 1 }, { a: 1, b: 2 }],
    ['a key replaced by another of the same count', { a: 1, b: 2 }, { a: 1, c: 2 }],
    ['an item gone', [1, 2], [1]],
    ['an item added', [1], [1, 2]],
    ['null for an object', { a: { b: 1 } }, { a: null }],
    ['an array for an object', { a: {} }, { a: [] }],
    ['a number for its text', { a: 1 }, { a: '1' }],
  ])('takes the new value for %s', (_, prev, next) => {
    const kept = keepSame<unknown>(prev, next);
    expect(kept).not.toBe(prev);
    expect(kept).toEqual(next);
  });

  it('counts an object that is not plain data as equal only to itself', () => {
    const prev = { at: new Date(0) };
    const next = { at: new Date(0) };
    expect(keepSame(prev, next).at).toBe(next.at);
  });
});
