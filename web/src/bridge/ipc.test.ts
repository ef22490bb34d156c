import { describe, expect, it } from 'vitest';
import { typedLink, type RawLink } from './ipc';
import type { EventName } from './ipc.generated';

// A raw door whose events the test sends by hand.
function rawDoor(): { raw: RawLink; send(event: EventName, payload: unknown): void } {
  const handlers = new Map<EventName, (payload: unknown) => void>();
  return {
    raw: {
      invoke: () => Promise.resolve(null),
      listen: (event, handler) => {
        handlers.set(event, handler);
        return Promise.resolve(() => handlers.delete(event));
      },
    },
    send: (event, payload) => handlers.get(event)?.(payload),
  };
}

const EPOCH = '6f1c2a8e-3b4d-4e5f-8a9b-0c1d2e3f4a5b';
const SESSION = '0a1b2c3d-4e5f-4a6b-9c7d-8e9fa0b1c2d3';
// The shell's payloads as its records write them (apps/desktop/ipc/records.h, IpcRecords.EventsKeepTheirWireForm).
const COMMAND = { action: 'start', command_id: '1e2d3c4b-5a69-4788-97a6-b5c4d3e2f101', epoch: EPOCH, kind: 'command', session_id: SESSION, version: 1 };
const SNAPSHOT = { audio_saved: false, epoch: EPOCH, error_code: null, job_id: null, kind: 'snapshot', revision: 3, session_id: null, state: 'idle', version: 1 };
const COMMAND_EVENT: EventName = 'quillo-command';
const SESSION_EVENT: EventName = 'quillo-session';
const NOTICE_EVENT: EventName = 'quillo-notice';
const WAITING_EVENT: EventName = 'quillo-waiting';
const QUIT_EVENT: EventName = 'quillo-quit';
const NOTICE = { detail: 'Press the shortcut again in a moment.', ms: 2600, session_id: null, text: 'Busy', tone: null };

describe('typed events', () => {
  it.each([
    [COMMAND_EVENT, COMMAND, { ...COMMAND, action: 'pause' }],
    [SESSION_EVENT, SNAPSHOT, { ...SNAPSHOT, epoch: 7 }],
    [NOTICE_EVENT, NOTICE, { ...NOTICE, text: 3 }],
    [NOTICE_EVENT, { ...NOTICE, text: null, detail: null }, { text: 'Busy' }],
    [WAITING_EVENT, { count: 2 }, { count: -1 }],
  ] as const)('%s: the record reaches the listener, another shape only the refused callback', async (event, good, bad) => {
    const door = rawDoor();
    const got: unknown[] = [];
    const refused: unknown[] = [];
    await typedLink(door.raw).listen(event, (payload) => got.push(payload), (payload) => refused.push(payload));
    door.send(event, good);
    door.send(event, bad);
    expect(got).toEqual([good]);
    expect(refused).toEqual([bad]);
  });

  it('drops a refused payload when the listener has no refused callback, and reads quit as nothing', async () => {
    const door = rawDoor();
    const got: unknown[] = [];
    const link = typedLink(door.raw);
    await link.listen('quillo-command', (payload) => got.push(payload));
    await link.listen('quillo-quit', (payload) => got.push(payload));
    door.send(COMMAND_EVENT, { version: 1, kind: 'command', bogus: true });
    door.send(QUIT_EVENT, null);
    expect(got).toEqual([undefined]);
  });
});
