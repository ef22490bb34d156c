// A page calling a command with an argument of the wrong type: must not compile (see
// ipc-typing.test.ts). The control copy of this file, with the language as text, must.
import type { IpcLink } from '../ipc';

export function start(link: IpcLink, id: string): Promise<unknown> {
  return link.invoke('capture_start', { id, language: 5 });
}
