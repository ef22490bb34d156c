import { describe, expect, it } from 'vitest';
import { hashRouter, routeFromHash, type HashTarget } from './router';

const NAMES = ['home', 'history', 'settings'] as const;

describe('routeFromHash', () => {
  it.each([
    ['', 'home'],
    ['#', 'home'],
    ['#history', 'history'],
    ['#/settings', 'settings'],
    ['#nowhere', 'home'],
    ['#History', 'home'],
  ] as const)('%j shows %s', (hash, name) => expect(routeFromHash(hash, NAMES)).toBe(name));
});

describe('hashRouter', () => {
  it('follows the hash while listened to, and goes by name', () => {
    const listeners = new Set<() => void>();
    const target: HashTarget = {
      location: { hash: '#settings' },
      addEventListener: (_type, listener) => listeners.add(listener),
      removeEventListener: (_type, listener) => listeners.delete(listener),
    };
    const router = hashRouter(NAMES, target);
    expect(router.get()).toBe('settings');
    expect(listeners.size).toBe(0);
    const seen: string[] = [];
    const stop = router.subscribe(() => seen.push(router.get()));
    expect(listeners.size).toBe(1);
    router.go('history');
    expect(target.location.hash).toBe('#history');
    target.location.hash = '#home';
    listeners.forEach((l) => l());
    stop();
    expect(listeners.size).toBe(0);
    expect(seen).toEqual(['history', 'home']);
  });
});
