import { RefreshCw, TriangleAlert } from 'lucide-react';
import type { ReactNode } from 'react';

// A failure said plainly: what failed, why, what survived, and a retry when there is one.
export function ProblemBox({
  title,
  detail,
  keeps,
  onRetry,
  retryLabel = 'Retry',
}: {
  title: ReactNode;
  detail?: ReactNode;
  keeps?: ReactNode;
  onRetry?: () => void;
  retryLabel?: string;
}) {
  return (
    <div role="alert" className="ui-problem">
      <TriangleAlert aria-hidden="true" size={18} />
      <div>
        <b>{title}</b>
        {detail !== undefined && <p>{detail}</p>}
        {keeps !== undefined && <p className="ui-problem-keeps">{keeps}</p>}
        {onRetry !== undefined && (
          <button type="button" onClick={onRetry}>
            <RefreshCw aria-hidden="true" size={14} />
            {retryLabel}
          </button>
        )}
      </div>
    </div>
  );
}
