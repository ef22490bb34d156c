import { useCallback, useContext, useRef } from 'react';
import { ModesEditor } from '../../../modes/ModesEditor';
import { normaliseSection } from './model';
import { SettingsContext } from './SettingsWindow';

// The "Modes" section: the editor, with its dirty and busy flags reported to the window so that
// closing it with a draft asks first.
export function ModesSection() {
  const api = useContext(SettingsContext);
  const flags = useRef({ busy: false, dirty: false });
  const report = useCallback(
    (patch: Partial<{ busy: boolean; dirty: boolean }>) => {
      flags.current = { ...flags.current, ...patch };
      api?.reportModes({ ...flags.current, visited: true });
    },
    [api],
  );
  const reportDirty = useCallback((dirty: boolean) => report({ dirty }), [report]);
  const reportBusy = useCallback((busy: boolean) => report({ busy }), [report]);
  return (
    <ModesEditor
      openSection={api === null ? undefined : (id) => api.openSection(normaliseSection(id))}
      openKeys={api === null ? undefined : (provider) => api.openKeys(provider)}
      reportDirty={reportDirty}
      reportBusy={reportBusy}
    />
  );
}
