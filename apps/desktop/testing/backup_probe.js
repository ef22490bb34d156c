// Injected into the main page by backup_xvfb_test.sh, after probe_prelude.js; calls the backup
// commands as the Sync and backup settings do and reports on the console as "PZTEST <json>" lines.
// The test answers the file dialogs. globalThis.__PZ_PHASE__ says which program of the test this
// is:
//   - "export": "export" with the answer of portable_export (true once the file is written);
//   - "import": "refused" with the answer of a portable_export that must be refused before any
//     dialog opens, then "preview" with the answer of portable_import_preview (the dictionary and
//     the settings, merged), then "applied" with the answer of portable_import_apply.
(async () => {
  if (location.pathname !== '/index.html') return;
  const ipc = await until(() => window.__PELLWICK_SHELL__);
  if (!ipc) return report('export', { error: 'no shell' });
  const call = async (command, args) => {
    try {
      return { answer: await ipc.invoke(command, args) };
    } catch (e) {
      return { error: String(e?.message ?? e) };
    }
  };

  if (globalThis.__PZ_PHASE__ === 'export') {
    report('exporting', true);
    return report('export', await call('portable_export', {}));
  }
  report('refused', await call('portable_export', {}));
  report('previewing', true);
  const preview = await call('portable_import_preview', { categories: ['settings', 'dictionary'], mode: 'merge' });
  report('preview', preview);
  const importId = preview.answer?.import_id;
  if (!importId) return;
  report('applied', await call('portable_import_apply', { importId, choices: {} }));
})();
