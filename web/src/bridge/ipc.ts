// The typed IPC door: `invoke` and `listen` by the names, argument types, answers and payloads of
// the one schema (apps/desktop/ipc/schema.json, generated into ipc.generated.ts). A known answer
// is read before the promise settles (its reader's sentence rejects it otherwise); a payload the
// reader refuses is dropped, or handed unread to the listener's `refused` callback where it has one
// (a receiver that must react to a broken message); an `any` payload comes unread, for the
// receiver's own parser. The raw door under it is the shell object or a test's fake.
import {
  COMMANDS,
  type CommandArgs,
  type CommandName,
  type CommandResults,
  type EventName,
  type EventPayloads,
} from './ipc.generated';
import { invokeNative, listenNative } from './host';
import {
  readCaptureStatus,
  readDeliveryOutcome,
  readJob,
  readMicrophones,
  readPreferencesAnswer,
  readRecord,
  readRecordingAnswer,
  readRecordingList,
  readStatusOrThrow,
} from './records';

export type { CommandName, EventName } from './ipc.generated';

// A call may leave out the argument object when the command needs none of its keys.
export type ArgsParam<C extends CommandName> = {} extends CommandArgs[C] ? [args?: CommandArgs[C]] : [args: CommandArgs[C]];
export type CommandResult<C extends CommandName> = C extends keyof CommandResults ? CommandResults[C] : unknown;
export type EventHandler<E extends EventName> = (payload: EventPayloads[E]) => void;
// A payload its event's reader refused, as it came.
export type RefusedHandler = (payload: unknown) => void;

export interface RawLink {
  invoke(command: CommandName, args: Record<string, unknown>): Promise<unknown>;
  listen(event: EventName, handler: (payload: unknown) => void): Promise<() => void>;
}

export interface IpcLink {
  invoke<C extends CommandName>(command: C, ...args: ArgsParam<C>): Promise<CommandResult<C>>;
  listen<E extends EventName>(event: E, handler: EventHandler<E>, refused?: RefusedHandler): Promise<() => void>;
}

// Names checked against the schema where a test or table writes them out.
export function command(name: CommandName): CommandName {
  return name;
}

export function commands(...names: CommandName[]): CommandName[] {
  return names;
}

// One reader for every answer the schema knows; the compiler holds this table to the schema.
const ANSWERS: { readonly [C in keyof CommandResults]: (answer: unknown) => CommandResults[C] } = {
  capture_start: readStatusOrThrow,
  capture_stop: readStatusOrThrow,
  capture_status: readStatusOrThrow,
  capture_get: readRecordingAnswer,
  capture_list: readRecordingList,
  list_microphones: readMicrophones,
  select_microphone: readMicrophones,
  microphone_prefer_built_in: readMicrophones,
  deliver_transcript: readDeliveryOutcome,
  preferences_get: readPreferencesAnswer,
};

const DROP = Symbol('drop');
type Read<T> = T | typeof DROP;
const orDrop = <T>(value: T | null): Read<T> => (value === null ? DROP : value);

// One reader for every event; `any` payloads pass unread, `void` ones carry nothing.
const PAYLOADS: { readonly [E in EventName]: (payload: unknown) => Read<EventPayloads[E]> } = {
  'quillo-command': (payload) => orDrop(readRecord('session_command', payload)),
  'quillo-quit': () => undefined,
  'quillo-capture-status': (payload) => orDrop(readCaptureStatus(payload)),
  'quillo-job-status': (payload) => orDrop(readJob(payload)),
  'quillo-preview': (payload) => orDrop(readRecord('preview_text', payload)),
  'quillo-hotkey': (payload) => orDrop(readRecord('hotkey_edge', payload)),
  'quillo-fn-capture': (payload) => orDrop(readRecord('fn_capture', payload)),
  'quillo-sync': (payload) => orDrop(readRecord('sync_notice', payload)),
  'quillo-account': (payload) => orDrop(readRecord('account_event', payload)),
  'quillo-account-task': (payload) => orDrop(readRecord('account_task', payload)),
  'quillo-session': (payload) => orDrop(readRecord('session_message', payload)),
  'quillo-waiting': (payload) => orDrop(readRecord('waiting_count', payload)),
  'quillo-notice': (payload) => orDrop(readRecord('panel_notice', payload)),
  'quillo-preferences': (payload) => orDrop(readRecord('preferences', payload)),
  'quillo-theme': (payload) => payload,
  'quillo-panel-sync': (payload) => payload,
  'quillo-model': (payload) => payload,
  'quillo-tray-menu': (payload) => orDrop(readRecord('tray_menu', payload)),
  'quillo-open-settings': (payload) => payload,
  'quillo-open-session': (payload) => (typeof payload === 'string' && payload !== '' ? payload : DROP),
  'quillo-modes-changed': () => undefined,
};

function hasAnswerReader(command: CommandName): command is keyof CommandResults {
  return COMMANDS[command].result !== undefined;
}

function readAnswer<C extends CommandName>(command: C, answer: unknown): CommandResult<C>;
function readAnswer(command: CommandName, answer: unknown): unknown {
  return hasAnswerReader(command) ? ANSWERS[command](answer) : answer;
}

function readPayload<E extends EventName>(event: E, payload: unknown): Read<EventPayloads[E]> {
  const read: (payload: unknown) => Read<EventPayloads[E]> = PAYLOADS[event];
  return read(payload);
}

export function typedLink(raw: RawLink): IpcLink {
  return {
    invoke: (command, ...args) => raw.invoke(command, args[0] ?? {}).then((answer) => readAnswer(command, answer)),
    listen: (event, handler, refused) =>
      raw.listen(event, (payload) => {
        const read = readPayload(event, payload);
        if (read !== DROP) handler(read);
        else refused?.(payload);
      }),
  };
}

// The shell's own door, typed; it refuses every call outside the desktop.
export const desktopLink: IpcLink = typedLink({ invoke: invokeNative, listen: listenNative });
