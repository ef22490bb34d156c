import { LoaderCircle } from 'lucide-react';

// The accent-coloured turning circle for work in progress; hidden from assistive technology.
export function Spinner({ size = 18 }: { size?: number }) {
  return <LoaderCircle aria-hidden="true" size={size} className="ui-spinner" />;
}
