// The live draft of the transcript while a local speech model records: the shell runs the preview
// loop and sends `quillo-preview`; this worker keeps only the text of its current start.
import { nativeLink, type NativeLink } from '../core/link';
import { withoutCleanup, type TranscriptionOptions } from './options';

export class PreviewWorker {
  private generation = 0;
  private unlisten: (() => void) | null = null;

  constructor(
    private readonly onText: (text: string) => void,
    private readonly link: NativeLink = nativeLink,
  ) {}

  start(sessionId: string, options: TranscriptionOptions | null): void {
    this.stop();
    this.onText('');
    // Only local speech models give a live draft.
    if (options === null || options.selection.provider !== 'local') return;
    const previewOptions = withoutCleanup(options);
    const generation = this.generation;
    const current = () => generation === this.generation;
    this.link
      .listen('quillo-preview', (preview) => {
        if (!current() || preview.id !== sessionId) return;
        this.onText(preview.text);
      })
      .then((unlisten) => {
        if (!current()) {
          unlisten();
          return;
        }
        this.unlisten = unlisten;
        return this.link.invoke('capture_preview_start', { id: sessionId, options: previewOptions });
      })
      // A preview is a courtesy: its failures leave the text as it was.
      .catch(() => undefined);
  }

  stop(): void {
    this.generation++;
    this.unlisten?.();
    this.unlisten = null;
  }
}
