// A packaged speech runtime in a test folder: the stand-in worker installed as whisper-server in a
// CPU build (runtime/cpu) and optionally a GPU build (runtime), each beside the real worker host,
// a converter file, and one model "base" whose weights are installed. Shared by the worker tests,
// the kill driver and the start benchmark.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/api/local_stt/catalog/model.h"
#include "apps/api/local_stt/managed/runtime.h"
#include "base/sha256.h"
#include "base/testing/processes.h"
#include "base/testing/wait.h"

namespace local_stt::testing {

inline constexpr const char* kModel = "base";
inline constexpr const char* kWeights = "ggml-base.bin";
// The model served by nemo-speech, with the same bytes under another file name.
inline constexpr const char* kNemoModel = "parakeet-tdt-0-6b-v3";
inline constexpr const char* kNemoWeights = "parakeet.gguf";
inline const std::string kWeightsBytes = "weights of the base model";

struct SpeechRuntimeFolder {
  std::filesystem::path root;

  std::filesystem::path cpu_dir() const { return root / "runtime" / "cpu"; }
  std::filesystem::path gpu_dir() const { return root / "runtime"; }

  managed::RuntimeLayout layout(std::chrono::seconds startup_timeout = base::testing::kWait) const {
    auto layout = managed::layout_in(root);
    layout.runtime_dir = root / "runtime";
    layout.ffmpeg_path = root / "ffmpeg";
    layout.startup_timeout = startup_timeout;
    return layout;
  }

  std::vector<catalog::ModelSpec> catalog() const {
    catalog::ModelSpec row;
    row.id = kModel;
    row.display_name = "Base";
    row.file_name = kWeights;
    row.source_url = "https://models.invalid/ggml-base.bin";
    row.sha256 = base::sha256_hex(kWeightsBytes);
    row.language = "auto";
    row.bytes = kWeightsBytes.size();
    auto nemo = row;
    nemo.id = kNemoModel;
    nemo.display_name = "Parakeet";
    nemo.file_name = kNemoWeights;
    return {row, nemo};
  }

  // The CPU build of nemo-speech, where the runtime looks for it: beside the runtime folder.
  std::filesystem::path nemo_cpu_dir() const { return root / "nemo" / "cpu" / "bin"; }
  void install_nemo(const std::filesystem::path& standin, const std::filesystem::path& host) const {
    std::filesystem::create_directories(nemo_cpu_dir());
    std::filesystem::create_symlink(standin, nemo_cpu_dir() / "nemo-speech");
    std::filesystem::create_symlink(host, nemo_cpu_dir() / "quillo-worker-host");
  }

  // Installs the stand-in and the host in `dir` (a GPU build also gets the GPU library).
  static void install_build(const std::filesystem::path& dir, const std::filesystem::path& standin,
                            const std::filesystem::path& host, bool gpu) {
    std::filesystem::create_directories(dir);
    std::filesystem::create_symlink(standin, dir / "whisper-server");
    std::filesystem::create_symlink(host, dir / "quillo-worker-host");
    if (gpu) std::ofstream(dir / "libggml-metal.dylib") << "gpu";
  }

  // Sets the stand-in switches of the build in `dir` (see speech_worker_standin.cpp).
  static void behave(const std::filesystem::path& dir, const std::vector<std::string>& switches) {
    std::ofstream out(dir / "whisper-server.behaviour", std::ios::trunc);
    for (const auto& s : switches) out << s << '\n';
  }

  void prepare(const std::filesystem::path& standin, const std::filesystem::path& host, bool with_gpu) const {
    install_build(cpu_dir(), standin, host, false);
    if (with_gpu) install_build(gpu_dir(), standin, host, true);
    std::ofstream(root / "ffmpeg") << "converter";
    std::ofstream(root / "import.bin") << kWeightsBytes;
  }

  // Installs the weights through the runtime's own import, which verifies them.
  static bool install_weights(managed::ManagedRuntime& runtime, const std::filesystem::path& root,
                              const std::string& model = kModel);
};

// Runs a maintenance operation, trying again while the maintenance lock is busy (a reconcile pass
// holds it for a moment after every change); other refusals are returned.
template <class Operation>
transcription::Result<void> when_free(Operation operation) {
  for (;;) {
    auto done = operation();
    if (done.has_value() || done.error().code != transcription::ErrorCode::idempotency_conflict) return done;
    std::this_thread::yield();
  }
}

inline transcription::Result<void> select_when_free(managed::ManagedRuntime& runtime,
                                                    const std::optional<std::string>& model) {
  return when_free([&] { return runtime.select(model); });
}

// Waits until the published worker state satisfies `done` or `deadline` passes; the last state
// seen either way.
template <class Done>
managed::WorkerState wait_for_worker(const managed::ManagedRuntime& runtime, Done done,
                                     base::Clock::Instant deadline) {
  const auto& watch = runtime.worker_watch();
  auto seen = watch.read();
  while (!done(seen.value)) {
    auto next = watch.changed_after(seen.version, *base::system_clock(), deadline, {});
    if (!next.has_value()) break;
    seen = std::move(*next);
  }
  return seen.value;
}

inline bool SpeechRuntimeFolder::install_weights(managed::ManagedRuntime& runtime, const std::filesystem::path& root,
                                                  const std::string& model) {
  return when_free([&] { return runtime.import_file(model, root / "import.bin"); }).has_value();
}

using base::testing::processes_mentioning;
using base::testing::read_proc_file;

}  // namespace local_stt::testing
