// The desktop preferences and the few native actions the settings screens reach, one IPC command
// each; an answer or a refusal comes back as the shell gave it.
import type { Preferences } from '../bridge/ipc.generated';
import { nativeLink, type NativeLink } from '../core/link';

export type { Preferences };

export class PreferencesClient {
  constructor(private readonly link: NativeLink = nativeLink) {}

  get(): Promise<Preferences> {
    return this.link.invoke('preferences_get', {});
  }
  save(preferences: Preferences): Promise<unknown> {
    return this.link.invoke('preferences_save', { preferences });
  }
  theme(theme: object): Promise<unknown> {
    return this.link.invoke('preferences_theme', { theme });
  }
  importModel(model: string): Promise<unknown> {
    return this.link.invoke('import_model', { model });
  }
  promptCredential(provider: string): Promise<unknown> {
    return this.link.invoke('credential_prompt', { provider });
  }
  removeCredential(provider: string): Promise<unknown> {
    return this.link.invoke('credential_remove', { provider });
  }
  openDataFolder(): Promise<unknown> {
    return this.link.invoke('open_data_folder', {});
  }
}
