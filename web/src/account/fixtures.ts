// Account snapshots for tests, changed per case.
import type { AccountSnapshot } from './records';

// A guest on a ready account service.
export const GUEST: AccountSnapshot = {
  state: 'guest',
  availability: 'ready',
  generation: 1,
  accountKey: null,
  display: null,
  attemptId: null,
  reauthenticating: false,
};
