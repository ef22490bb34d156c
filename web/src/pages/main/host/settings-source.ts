// The transcription settings the session owner reads: the setup view's settings, read every 3 s
// while the owner exists. Loading until the first read finishes; no options when the read failed
// or the settings carry none.
import { apiRequest, isRecord } from '../../../bridge/api';
import { isTranscriptionOptions } from '../../../capture/options';
import type { SessionSettings } from '../../../session/owner';

const READ_EVERY_MS = 3000;
const LANGUAGES: readonly string[] = ['en', 'he', 'mixed'];

export function settingsFromSetup(view: unknown): SessionSettings {
  const settings = isRecord(view) ? view.settings : undefined;
  const options = isRecord(settings) ? settings.transcription : undefined;
  if (!isTranscriptionOptions(options)) return { language: 'en', options: null, loading: false };
  const language = typeof options.input_language === 'string' && LANGUAGES.includes(options.input_language) ? options.input_language : 'en';
  return { language, options, loading: false };
}

export class SetupSettings {
  private value: SessionSettings = { language: 'en', options: null, loading: true };
  private timer: ReturnType<typeof setTimeout> | null = null;
  private stopped = false;

  constructor(private readonly changed: () => void) {}

  current = (): SessionSettings => this.value;

  start(): void {
    void this.read();
  }

  stop(): void {
    this.stopped = true;
    if (this.timer !== null) clearTimeout(this.timer);
  }

  private async read(): Promise<void> {
    let next: SessionSettings;
    try {
      next = settingsFromSetup(await apiRequest('/api/v1/setup'));
    } catch {
      next = { language: this.value.language, options: null, loading: false };
    }
    if (this.stopped) return;
    this.value = next;
    this.changed();
    this.timer = setTimeout(() => void this.read(), READ_EVERY_MS);
  }
}
