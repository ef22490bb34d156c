// The onboarding view: whether the guide is open, finishing it and replaying it. Runs on the page's
// thread; the native side keeps the completed version.
import { isRecord } from '../bridge/api';
import { nativeLink, type NativeLink } from '../core/link';
import { createStore, type Store } from '../core/store';

export interface OnboardingView {
  completed_version: number;
  current_version: number;
}

export function readOnboarding(value: unknown): OnboardingView | null {
  if (!isRecord(value)) return null;
  const { completed_version, current_version } = value;
  if (typeof completed_version !== 'number' || typeof current_version !== 'number') return null;
  return { completed_version, current_version };
}

export function guideOpen(view: OnboardingView | null): boolean {
  return view !== null && view.completed_version < view.current_version;
}

export class OnboardingState implements Store<OnboardingView | null> {
  private readonly store = createStore<OnboardingView | null>(null);

  constructor(private readonly link: Pick<NativeLink, 'invoke'> = nativeLink) {}

  get = () => this.store.get();
  subscribe = (listener: () => void) => this.store.subscribe(listener);

  // Once, when the page starts; a failed read leaves the guide closed.
  async read(): Promise<void> {
    try {
      this.store.set(readOnboarding(await this.link.invoke('onboarding_get', {})));
    } catch {
      this.store.set(null);
    }
  }

  // Closes at once, then records it; a failed save keeps it closed for this run of the page.
  async finish(): Promise<void> {
    const view = this.get();
    if (view === null) return;
    this.store.set({ ...view, completed_version: view.current_version });
    try {
      const saved = readOnboarding(await this.link.invoke('onboarding_save', { completed: view.current_version }));
      if (saved !== null) this.store.set(saved);
    } catch {
      // Ignored: the guide stays closed until the next start.
    }
  }

  async replay(): Promise<void> {
    try {
      const saved = readOnboarding(await this.link.invoke('onboarding_save', { completed: 0 }));
      if (saved !== null) this.store.set(saved);
    } catch {
      // Nothing changes: the guide stays as it was.
    }
  }
}
