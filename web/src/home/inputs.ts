// What the Home tab reads from the page's root, and the small adapters that turn the root's
// objects into stores a view can read. Runs on the page's thread.
import type { Store } from '../core/store';
import type { Attempt, Job } from '../jobs/job';
import type { SessionOwner } from '../session/owner';
import type { RecorderView, RecorderViewState } from '../session/recorder-view';
import type { EngineProvider } from './engine';

export interface HomeJobsView {
  saved: ReadonlyMap<string, Attempt>;
  working: string | null;
  errors: ReadonlyMap<string, string>;
}

export interface HomeJobs extends Store<HomeJobsView> {
  transcribe(recordingId: string): Promise<void>;
  updateJob(job: Job): Promise<void>;
}

export interface SpeechSettings {
  selection: { provider: string; model: string };
  input_language: string;
  [key: string]: unknown;
}

export interface HomeSettings {
  transcription: SpeechSettings;
  [key: string]: unknown;
}

export interface HomeInputs {
  owner: SessionOwner;
  capture: RecorderView;
  jobs: HomeJobs;
  settings: HomeSettings;
  usable: boolean;
  unavailableReason: string | null;
  capabilityIssue: string | null;
  shortcut: string | null;
  toggle: boolean;
  providers: readonly EngineProvider[];
  openSettings(section: string): void;
  saveSettings(settings: HomeSettings): void;
  cancel(): void;
}

// The recorder view copies its state on every read; the store keeps one object per change.
export function recorderStore(capture: RecorderView): Store<RecorderViewState> {
  let last: RecorderViewState | null = null;
  return {
    get() {
      last ??= capture.view();
      return last;
    },
    subscribe(listener) {
      return capture.subscribe(() => {
        last = null;
        listener();
      });
    },
  };
}

export function previewStore(owner: SessionOwner): Store<string> {
  return { get: () => owner.preview(), subscribe: (l) => owner.subscribePreview(l) };
}

export function discardStore(owner: SessionOwner): Store<ReadonlyMap<string, boolean>> {
  return { get: () => owner.discarding(), subscribe: (l) => owner.subscribeDiscarding(l) };
}
