// Sentences for the codes the managed runtime reports: runtime problems, worker failures and
// weights failures. An unknown code still says which code it was.
import type { Runtime } from './view';
import { PRODUCT_NAME } from '../bridge/product';

const RUNTIME: Readonly<Record<string, string>> = {
  runtime_not_packaged:
    'This build has no bundled inference runtime. Local transcription needs the packaged desktop app or QUILLO_RUNTIME_DIR on the server.',
  worker_executable_missing: `The bundled whisper-server executable is missing. Reinstall ${PRODUCT_NAME}.`,
  metal_backend_missing: `The GPU (Metal) runtime is missing. Reinstall ${PRODUCT_NAME} or choose CPU.`,
  vulkan_backend_missing: 'The GPU (Vulkan) runtime is missing. Install it or choose CPU with a CPU runtime installed.',
  cpu_runtime_missing: 'The independent CPU runtime is missing. Install a build containing the CPU runtime.',
  compatible_runtime_missing: 'No compatible CPU or GPU runtime is installed.',
  ffmpeg_missing: `The bundled audio converter (ffmpeg) is missing. Reinstall ${PRODUCT_NAME}.`,
};

const WORKER: Readonly<Record<string, string>> = {
  gpu_inference_failed: 'GPU inference failed. The same model is prepared on CPU; retry the saved recording when ready.',
  gpu_backend_not_used:
    'The model loaded without the requested GPU backend. Check the GPU driver or choose Automatic with a CPU runtime installed.',
  cpu_backend_not_used: 'The worker did not confirm CPU execution. Reinstall the CPU runtime and retry.',
  gpu_unavailable: 'No GPU device was found. Choose Automatic or CPU with a CPU runtime installed.',
  loaded_model_mismatch: 'The worker loaded different weights than the verified file. Retry after verifying the weights.',
  worker_exited: `The inference worker stopped unexpectedly. ${PRODUCT_NAME} restarts it automatically up to three times.`,
  worker_exited_during_startup: 'The inference worker exited while loading the model.',
  worker_start_timeout: 'The model did not finish loading in time.',
  worker_start_failed: 'The inference worker could not be started.',
  weights_missing: 'The selected weights are not installed.',
  weights_changed_since_verification: 'The weights file changed since it was verified. Verify it again.',
  loopback_port_unavailable: 'No loopback port was available for the worker.',
  state_directory_unwritable: 'The state directory is not writable.',
};

const WEIGHTS: Readonly<Record<string, string>> = {
  checksum_mismatch: 'The file did not match the published SHA-256 checksum and was removed. Download or import it again.',
  size_mismatch: 'The file size did not match the published weights. It was removed.',
  weights_file_missing: 'No weights file was found at the expected import location.',
  weights_unreadable: 'The weights file could not be read.',
  download_canceled: 'Download canceled. The partial file was kept and resumes from where it stopped.',
  download_interrupted: 'The download was interrupted. Resume to continue from the saved bytes.',
  download_stalled: 'The download stalled. Resume to continue from the saved bytes.',
  source_unreachable: 'The download source could not be reached. Check the connection and resume.',
  source_rejected: 'The download source rejected the request.',
  source_invalid: 'The download source address is not allowed.',
  storage_failed: `${PRODUCT_NAME} could not write to the models directory. Check free space and permissions.`,
  registry_unwritable: 'Verified weights could not be recorded. Check the state directory permissions and verify again.',
  download_incomplete: 'The download ended before all bytes arrived. Resume to continue.',
  partial_file_invalid: 'The partial file was larger than the published weights and was discarded.',
  unknown_model: 'Unknown model.',
};

function lookup(table: Readonly<Record<string, string>>, code: string): string | undefined {
  return Object.hasOwn(table, code) ? table[code] : undefined;
}

export function runtimeMessage(code: string): string {
  return lookup(RUNTIME, code) ?? `Runtime problem: ${code}.`;
}

export function workerMessage(code: string): string {
  return lookup(WORKER, code) ?? `Worker failure: ${code}.`;
}

export function weightsMessage(code: string): string {
  return lookup(WEIGHTS, code) ?? `Weights problem: ${code}.`;
}

function restartWord(n: number): string {
  return n === 1 ? 'restart' : 'restarts';
}

// " (n automatic restart[s])" after a failure's message; nothing without restarts.
export function restartNote(restarts: number): string {
  return restarts > 0 ? ` (${restarts} automatic ${restartWord(restarts)})` : '';
}

// The line under the active engine when it is local.
export function workerSentence(runtime: Runtime): string {
  const w = runtime.worker;
  switch (w.state) {
    case 'idle':
      return runtime.external_server
        ? `An explicitly configured external whisper.cpp server is in use; ${PRODUCT_NAME} does not manage it.`
        : 'No local model is loaded.';
    case 'missing_runtime':
      return 'Local inference runtime unavailable.';
    case 'missing_weights':
      return `Weights for ${w.model} are not installed. Download or import them below.`;
    case 'starting':
      return `Loading ${w.model}… (warming up; this can take a minute)`;
    case 'ready': {
      const recovered = w.restarts !== 0 ? ` Recovered after ${w.restarts} ${restartWord(w.restarts)}.` : '';
      return `${w.model} is loaded on ${w.device} (${w.backend}).${recovered}`;
    }
    case 'failed':
      return `${w.model} failed to load.`;
    case 'stopping':
      return `Unloading ${w.model}…`;
  }
}

// Why Automatic fell back to CPU, when it did.
export function fallbackSentence(reason: string): string {
  const why =
    reason === 'vulkan_runtime_missing' ? 'Vulkan runtime is missing.' : reason === 'metal_runtime_missing' ? 'Metal runtime is missing.' : workerMessage(reason);
  return `Automatic selected CPU for the same model: ${why}`;
}
