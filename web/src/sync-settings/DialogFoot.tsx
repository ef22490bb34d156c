import type { ReactNode } from 'react';

// The foot of this screen's dialogs: the failure sentence, if any, then "Cancel" and the actions.
export function DialogFoot({ error, onCancel, children }: { error: string | null; onCancel: () => void; children?: ReactNode }) {
  return (
    <>
      {error !== null && (
        <p role="alert" className="sync-error">
          {error}
        </p>
      )}
      <div className="sync-actions">
        <button type="button" onClick={onCancel}>
          Cancel
        </button>
        {children}
      </div>
    </>
  );
}
