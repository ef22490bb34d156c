// The status the title bar's chip shows. Computed by the app root.

export type StatusTone = 'busy' | 'online' | 'warn' | 'offline' | 'checking';

export interface ShellStatus {
  tone: StatusTone;
  title: string;
  detail: string;
  action: string;
}

// The popover offers the status action only while the service is offline or being checked.
export function offersStatusAction(tone: StatusTone): boolean {
  return tone === 'offline' || tone === 'checking';
}
