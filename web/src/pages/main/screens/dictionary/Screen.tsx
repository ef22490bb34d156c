import { useEffect, useRef } from 'react';
import { vocabularyApi, type VocabularyDocument } from '../../../../bridge/vocabulary';
import { systemClock } from '../../../../core/clock';
import { nativeLink } from '../../../../core/link';
import { DictionaryEditor } from '../../../../dictionary/editor';
import { DictionaryView } from '../../../../dictionary/DictionaryView';
import { SECTIONS, type Section } from '../../../../dictionary/rules';
import { useStore } from '../../../../ui/use-store';
import { enumParam } from '../../frame/query';
import type { ScreenProps } from '../../host/screen-props';

// One editor for the life of the page, so that a conflict survives leaving the tab; it hands every
// stored document to whichever root mounted it last.
const handoff: { saved: (document: VocabularyDocument) => void } = { saved: () => {} };
let shared: DictionaryEditor | null = null;
function sharedEditor(): DictionaryEditor {
  shared ??= new DictionaryEditor({ api: vocabularyApi, clock: systemClock, saved: (d) => handoff.saved(d), newId: () => crypto.randomUUID() });
  return shared;
}

// The dictionary tab: the section lives in the address under `sub`.
export function Screen({ desktop, vocabularySaved }: ScreenProps) {
  const editor = sharedEditor();
  handoff.saved = vocabularySaved ?? (() => {});
  const s = useStore(editor);
  const [sub, setSub] = enumParam<Section>('sub', SECTIONS, 'words');
  const synced = useRef<Section | null>(null);

  useEffect(() => {
    if (synced.current === sub) return;
    synced.current = sub;
    editor.setTab(sub);
  }, [editor, sub]);
  useEffect(() => {
    const tab = editor.get().tab;
    if (synced.current === tab) return;
    synced.current = tab;
    setSub(tab);
  }, [editor, s.tab, setSub]);

  useEffect(() => {
    if (editor.get().rows === null && !editor.get().loading) editor.load();
    return () => editor.leave();
  }, [editor]);

  useEffect(() => {
    if (!desktop) return;
    let stop: (() => void) | null = null;
    let ended = false;
    nativeLink
      .listen('quillo-sync', (notice) => {
        if (notice.kind === 'applied') editor.syncApplied();
      })
      .then((end) => {
        if (ended) end();
        else stop = end;
      })
      .catch(() => {});
    return () => {
      ended = true;
      stop?.();
    };
  }, [desktop, editor]);

  return <DictionaryView editor={editor} />;
}
