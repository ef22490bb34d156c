// The DesktopBridge carries the shell's session commands to the owner and the owner's snapshots and
// levels back to the shell. A broken link to the shell drains the owner: the capture stops without
// transcription and its audio is kept.
import type { EventHandler, EventName, RefusedHandler } from '../bridge/ipc';
import { nativeLink, type NativeLink } from '../core/link';
import { parseSessionMessage } from './message';
import type { SessionOwner } from './owner';

const SNAPSHOT_FUNCTION = 'quilloDesktopSnapshot';
const READY_FUNCTION = 'quilloDesktopTranscriptionReady';

export function bindDesktopBridge(
  owner: SessionOwner,
  link: NativeLink = nativeLink,
  target: Record<string, unknown> = globalThis as unknown as Record<string, unknown>,
): () => void {
  let bound = true;
  let sentWaiting = 0;
  const unlisten: (() => void)[] = [];
  const drain = () => void owner.stopAndDrain().catch(() => undefined);

  const send = (message: unknown) => {
    link.invoke('session_event', { message }).catch(drain);
  };

  const onCommand = async (payload: unknown) => {
    let text: string | undefined;
    try {
      text = JSON.stringify(payload);
    } catch {
      text = undefined;
    }
    const parsed = text === undefined ? null : parseSessionMessage(text);
    if (parsed === null || !parsed.ok) {
      drain();
      return;
    }
    const command = parsed.message;
    if (command.kind !== 'command') return;
    const ack = await owner.dispatch(command);
    if (command.action === 'start' && ack.outcome === 'rejected' && command.session_id !== null) {
      link.invoke('session_refused', { sessionId: command.session_id, code: ack.error_code }).catch(() => undefined);
    }
  };

  const listen = <E extends EventName>(event: E, handler: EventHandler<E>, then?: () => void, refused?: RefusedHandler) => {
    link.listen(event, handler, refused).then(
      (stop) => {
        if (!bound) {
          stop();
          return;
        }
        unlisten.push(stop);
        then?.();
      },
      () => undefined,
    );
  };

  const unsubscribeMessages = owner.subscribe(send);
  const unsubscribeWaiting = owner.subscribeWaiting(() => {
    const count = owner.waiting();
    if (count === sentWaiting) return;
    sentWaiting = count;
    link.invoke('session_waiting', { count }).catch(() => undefined);
  });
  // The first snapshot tells the shell this owner's epoch, which addresses every later command. A
  // command is read again by the protocol's own rules; one the schema's reader refused is too, so a
  // broken command drains the owner as any protocol failure does.
  listen(
    'quillo-command',
    (command) => void onCommand(command),
    () => send(owner.snapshot()),
    (payload) => void onCommand(payload),
  );
  listen('quillo-quit', () => {
    void owner
      .stopAndDrain()
      .catch(() => undefined)
      .then(() => link.invoke('quit_ready', {}))
      .catch(() => undefined);
  });
  target[SNAPSHOT_FUNCTION] = () => owner.snapshot();
  target[READY_FUNCTION] = () => owner.transcriptionReady();

  return () => {
    bound = false;
    unlisten.splice(0).forEach((stop) => stop());
    unsubscribeMessages();
    unsubscribeWaiting();
    delete target[SNAPSHOT_FUNCTION];
    delete target[READY_FUNCTION];
  };
}

export function bindSessionHost(owner: SessionOwner): () => void {
  return bindDesktopBridge(owner);
}
