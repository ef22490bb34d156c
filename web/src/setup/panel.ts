// The setup panel's state and everything it does: loading and polling the setup view, the action
// runner, choosing an engine, changing the speech language with its pending language, importing
// weights and the automatic key check. The view renders the state and calls these methods.
// Runs on the page's thread; time through the injected clock. After `dispose` no continuation
// changes anything.
import { applyPreset, languageProblem, pageCatalog, type InputLanguage, type LanguageCatalog, type ModelSelection, type OutputLanguage } from '../catalog/catalog';
import { systemClock, type Clock, type TimerHandle } from '../core/clock';
import { createStore, type Store } from '../core/store';
import { PRODUCT_NAME } from '../bridge/product';
import { SetupClient, type SetupApi, type ModelAction, type RuntimeAction } from './client';
import { AutoKeyCheck } from './keys';
import { savedLanguage, viewBusy, type CloudEntry, type ExecutionChoice, type SetupSettings, type SetupView } from './view';

export type Side = 'local' | 'cloud';

export interface PanelState {
  view: SetupView | null;
  loadError: string | null;
  actionError: string | null;
  notice: string | null;
  busy: boolean;
  side: Side | null;
  pending: InputLanguage | null;
  checking: readonly string[];
}

export interface PanelDeps {
  client: SetupApi;
  clock: Clock;
  pollMs: number;
  catalog: LanguageCatalog;
  onSettingsSaved: (settings: unknown) => void;
  importWeights?: (model: string) => Promise<unknown>;
}

export const SAVED_NOTICE = `Saved. ${PRODUCT_NAME} reuses this choice on the next launch.`;
export const IMPORT_NOTICE = 'Import finished. Verify the file to confirm its checksum.';

function message(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

function languageSettings(settings: SetupSettings) {
  const t = settings.transcription;
  return {
    selection: t.selection,
    input_language: t.input_language as InputLanguage,
    output_language: (t.output_language ?? { mode: 'preserve' }) as OutputLanguage,
  };
}

// The saved settings with a language preset applied; the preset ids are the language ids.
export function withLanguage(catalog: LanguageCatalog, settings: SetupSettings, language: InputLanguage): SetupSettings {
  return applyPreset(catalog, settings as SetupSettings & { transcription: { input_language: InputLanguage; output_language: OutputLanguage } }, language);
}

export function settingsProblem(catalog: LanguageCatalog, settings: SetupSettings): string | null {
  return languageProblem(catalog, languageSettings(settings));
}

export class SetupPanelModel implements Store<PanelState> {
  private readonly store = createStore<PanelState>({
    view: null,
    loadError: null,
    actionError: null,
    notice: null,
    busy: false,
    side: null,
    pending: null,
    checking: [],
  });
  private timer: TimerHandle | null = null;
  private alive = true;
  private readonly keys: AutoKeyCheck;

  constructor(private readonly deps: PanelDeps) {
    this.keys = new AutoKeyCheck(
      (provider) => this.checkCloud(provider),
      (checking) => this.alive && this.update({ checking }),
    );
  }

  get = () => this.store.get();
  subscribe = (listener: () => void) => this.store.subscribe(listener);

  // The language the panel shows: the pending one, else the saved one.
  shownLanguage(): InputLanguage {
    const s = this.get();
    return s.pending ?? (s.view ? savedLanguage(s.view) : 'en');
  }

  dispose(): void {
    this.alive = false;
    this.dropTimer();
  }

  async load(): Promise<void> {
    this.dropTimer();
    try {
      const view = await this.deps.client.load();
      if (!this.alive) return;
      this.update({ loadError: null });
      this.setView(view);
    } catch (error) {
      if (!this.alive) return;
      this.update({ loadError: message(error) });
    }
  }

  setSide(side: Side): void {
    this.update({ side });
    this.checkKeys();
  }

  modelAction(id: string, action: ModelAction): Promise<void> {
    return this.run(() => this.deps.client.modelAction(id, action));
  }

  runtimeAction(action: RuntimeAction): Promise<void> {
    return this.run(() => this.deps.client.runtimeAction(action));
  }

  saveExecution(value: ExecutionChoice): Promise<void> {
    return this.run(() => this.deps.client.saveExecution(value));
  }

  runCheck(provider: string): Promise<void> {
    return this.keys.runCheck(provider);
  }

  // A local model's "Use this model" or a cloud row's "Use {provider}".
  async chooseEngine(selection: ModelSelection): Promise<void> {
    const view = this.get().view;
    if (view === null) return;
    const base = withLanguage(this.deps.catalog, view.settings, this.shownLanguage());
    const next: SetupSettings = { ...base, transcription: { ...base.transcription, selection: { ...selection } } };
    const problem = settingsProblem(this.deps.catalog, next);
    if (problem !== null) {
      this.update({ actionError: problem, notice: null });
      return;
    }
    await this.save(next, SAVED_NOTICE);
  }

  // The "I dictate in" control.
  async changeLanguage(language: InputLanguage): Promise<void> {
    const view = this.get().view;
    if (view === null) return;
    const next = withLanguage(this.deps.catalog, view.settings, language);
    if (settingsProblem(this.deps.catalog, next) !== null) {
      this.update({ pending: language, notice: null, actionError: null });
      return;
    }
    this.update({ pending: null });
    await this.save(next, null);
  }

  async importWeights(id: string): Promise<void> {
    const importer = this.deps.importWeights;
    if (importer === undefined) return;
    this.update({ busy: true, actionError: null, notice: null });
    try {
      await importer(id);
      if (!this.alive) return;
      await this.load();
      if (!this.alive) return;
      this.update({ notice: IMPORT_NOTICE });
    } catch (error) {
      if (!this.alive) return;
      this.update({ actionError: message(error) });
    } finally {
      if (this.alive) this.update({ busy: false });
    }
  }

  private async save(settings: SetupSettings, notice: string | null): Promise<void> {
    this.update({ busy: true, actionError: null, notice: null });
    try {
      const saved = await this.deps.client.saveSettings(settings);
      if (!this.alive) return;
      this.update({ notice, pending: null });
      this.deps.onSettingsSaved(saved);
      await this.load();
    } catch (error) {
      if (!this.alive) return;
      this.update({ actionError: message(error) });
    } finally {
      if (this.alive) this.update({ busy: false });
    }
  }

  private async run(request: () => Promise<SetupView>): Promise<void> {
    this.update({ busy: true, actionError: null, notice: null });
    try {
      const view = await request();
      if (!this.alive) return;
      this.setView(view);
    } catch (error) {
      if (!this.alive) return;
      this.update({ actionError: message(error) });
    } finally {
      if (this.alive) this.update({ busy: false });
    }
  }

  // A key check is not an action: it neither waits for nor blocks the others.
  private async checkCloud(provider: string): Promise<void> {
    try {
      const view = await this.deps.client.checkCloud(provider);
      if (this.alive) this.setView(view);
    } catch (error) {
      if (this.alive) this.update({ actionError: message(error) });
    }
  }

  private setView(view: SetupView): void {
    const side = this.get().side ?? (view.settings.transcription.selection.provider === 'local' ? 'local' : 'cloud');
    this.update({ view, side });
    this.dropTimer();
    const wait = viewBusy(view) ? this.deps.pollMs : 5 * this.deps.pollMs;
    this.timer = this.deps.clock.setTimeout(() => {
      this.timer = null;
      void this.load();
    }, wait);
    this.checkKeys();
  }

  // On the cloud side every offered provider's key; on the local side only the saved provider's.
  private checkKeys(): void {
    const s = this.get();
    if (s.view === null) return;
    const provider = s.view.settings.transcription.selection.provider;
    const entries: CloudEntry[] = s.side === 'cloud' ? s.view.cloud.filter((c) => c.models.length > 0) : s.view.cloud.filter((c) => c.provider === provider);
    this.keys.update(entries);
  }

  private dropTimer(): void {
    if (this.timer !== null) this.deps.clock.clearTimeout(this.timer);
    this.timer = null;
  }

  private update(patch: Partial<PanelState>): void {
    this.store.set({ ...this.get(), ...patch });
  }
}

export function defaultPanelDeps(overrides: Partial<PanelDeps> = {}): PanelDeps {
  return { client: new SetupClient(), clock: systemClock, pollMs: 2000, catalog: pageCatalog, onSettingsSaved: () => {}, ...overrides };
}
