import { Check, Circle, CircleOff, TriangleAlert } from 'lucide-react';
import { Spinner } from '../ui/Spinner';
import type { KeyStatus } from './keys';

// A provider key's state as a small labelled pill.
export function KeyPill({ status }: { status: KeyStatus }) {
  const Icon = status.tone === 'ok' ? Check : status.tone === 'bad' ? CircleOff : status.tone === 'warn' ? TriangleAlert : Circle;
  return (
    <span className={`setup-badge tone-${status.tone}`}>
      {status.checking ? <Spinner size={12} /> : <Icon aria-hidden="true" size={12} />}
      {status.label}
    </span>
  );
}
