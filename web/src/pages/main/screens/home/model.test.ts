import { describe, expect, it } from 'vitest';
import type { SessionOwner } from '../../../../session/owner';
import { homeView } from './model';

describe('homeView', () => {
  const ready = { kind: 'ready', owner: {} as SessionOwner } as const;
  it.each([
    ['opening in the desktop', true, { kind: 'opening' }, 'opening'],
    ['failed in the desktop', true, { kind: 'failed' }, 'failed'],
    ['ready in the desktop', true, ready, 'none'],
    ['a browser never waits for an owner', false, { kind: 'opening' }, 'none'],
    ['a browser shows no failure either', false, { kind: 'failed' }, 'none'],
  ] as const)('%s', (_name, desktop, host, startup) => {
    expect(homeView(desktop, host)).toEqual({ startup });
  });
});
