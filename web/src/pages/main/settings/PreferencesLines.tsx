import { useSectionInputs } from './inputs';

// A section's error line (an alert) and status line; nothing when empty.
export function AlertLine({ text }: { text: string }) {
  return text === '' ? null : (
    <p className="settings-note alert" role="alert">
      {text}
    </p>
  );
}

export function StatusLine({ text }: { text: string }) {
  return text === '' ? null : (
    <p className="settings-note" role="status">
      {text}
    </p>
  );
}

// The preferences hook's error and status under a section that saves preferences.
export function PreferencesLines() {
  const { preferences } = useSectionInputs();
  return (
    <>
      <AlertLine text={preferences.error} />
      <StatusLine text={preferences.status} />
    </>
  );
}
