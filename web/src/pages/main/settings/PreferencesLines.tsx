import { useSectionInputs } from './inputs';

// The preferences hook's error and status under a section that saves preferences.
export function PreferencesLines() {
  const { preferences } = useSectionInputs();
  return (
    <>
      {preferences.error !== '' && (
        <p className="settings-note alert" role="alert">
          {preferences.error}
        </p>
      )}
      {preferences.status !== '' && (
        <p className="settings-note" role="status">
          {preferences.status}
        </p>
      )}
    </>
  );
}
