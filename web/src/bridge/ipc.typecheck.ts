// Compile-time checks of the typed door, part of the normal type check: each line under an
// expected-error marker must fail to compile (tsc reports the marker as unused otherwise), each
// plain line must compile. Never called.
import type { IpcLink } from './ipc';

export async function typedDoorChecks(link: IpcLink, id: string): Promise<void> {
  const status = await link.invoke('capture_start', { id, language: 'en' });
  const active: boolean = status.active;
  // @ts-expect-error the language is a string
  await link.invoke('capture_start', { id, language: 5 });
  // @ts-expect-error the id is required
  await link.invoke('capture_start', { language: 'en' });
  // @ts-expect-error capture_start cannot be called without its arguments
  await link.invoke('capture_start');
  // @ts-expect-error capture_get takes no key `extra`
  await link.invoke('capture_get', { id, extra: 1 });
  // @ts-expect-error there is no command capture_begin
  await link.invoke('capture_begin', {});
  // @ts-expect-error the answer of capture_status is a capture status, not text
  const text: string = await link.invoke('capture_status');
  // A command whose keys are all optional may be called without arguments; an optional key takes null.
  await link.invoke('capture_stop');
  await link.invoke('select_microphone', { deviceId: null });
  // @ts-expect-error transcribe is a boolean
  await link.invoke('capture_stop', { transcribe: 'yes' });
  // An unknown answer stays unknown until it is read.
  // @ts-expect-error prepare_delivery's answer has no known shape
  (await link.invoke('prepare_delivery', { jobId: id })).text;
  await link.listen('quillo-job-status', (job) => {
    const state: 'queued' | 'transcribing' | 'succeeded' | 'failed' = job.status.state;
    void state;
  });
  // @ts-expect-error there is no event quillo-jobs
  await link.listen('quillo-jobs', () => {});
  // @ts-expect-error a preview carries an id and a text, no count
  await link.listen('quillo-preview', (preview) => preview.count);
  await link.listen('quillo-command', (command) => {
    const action: 'start' | 'stop' | 'cancel' | 'retry' | 'snapshot' = command.action;
    void action;
  });
  // @ts-expect-error a session command's version is a number
  await link.listen('quillo-command', (command) => command.version.length);
  await link.listen('quillo-notice', (notice) => {
    const detail: string | null = notice.detail;
    void detail;
  });
  // @ts-expect-error the quit event carries nothing to read
  await link.listen('quillo-quit', (payload) => payload.reason);
  // @ts-expect-error modes_save takes its settings as an object
  await link.invoke('modes_save', { settings: 'regular' });
  // @ts-expect-error session_waiting counts with a number
  await link.invoke('session_waiting', { count: '3' });
  // @ts-expect-error a provider is named by text
  await link.invoke('credential_remove', { provider: 1 });
  void active;
  void text;
}
