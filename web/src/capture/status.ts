// The native capture records (`capture::Status`, answered by the capture commands and sent with
// quillo-capture-status, and the native recording record): the schema's types and the bridge's
// readers, under the names the capture code uses. A value of another shape reads as null.
export type { CaptureStatus, NativeRecording } from '../bridge/ipc.generated';
export { readCaptureStatus, readNativeRecording } from '../bridge/records';
import type { NativeRecording } from '../bridge/ipc.generated';

export type CaptureState = NativeRecording['capture_state'];
