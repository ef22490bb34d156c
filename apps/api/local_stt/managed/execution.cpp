/*
 * Keeps the chosen backend in a small JSON file and turns a backend into a worker folder and
 * device. `read_backend` and `write_backend` are the two ends of that file, while `choose_worker`
 * and `view` take the backend as an argument and probe folders through `engine::find_dir`. Nothing
 * is cached, so the two can disagree if a build appears or disappears between the calls.
 */
#include "apps/api/local_stt/managed/execution.h"

#include <cerrno>

#include "apps/api/local_stt/managed/engine.h"
#include "apps/api/local_stt/managed/errors.h"
#include "apps/api/private_files/private_files.h"
#include "base/fs/atomic_file.h"
#include "base/fs/read.h"

namespace local_stt::managed::execution {

namespace {
constexpr const char* kFile = "execution.json";
}

transcription::Result<ExecutionBackend> read_backend(const std::filesystem::path& state_dir) {
  auto text = base::fs::read_file(state_dir / kFile);
  if (!text.has_value()) {
    // Only a missing file means automatic; any other read error is reported, so a stored choice is
    // not silently ignored.
    if (text.error().code == ENOENT) return ExecutionBackend::automatic;
    base::fs::log_cause("reading the execution backend", text.error());
    return std::unexpected(storage());
  }
  auto backend = base::json::read<ExecutionBackend>(*text);
  if (!backend.has_value()) return std::unexpected(storage());
  return *backend;
}

transcription::Result<void> write_backend(const std::filesystem::path& state_dir, ExecutionBackend backend) {
  auto written = base::fs::write_file_atomically(state_dir / kFile, base::json::to_text(backend));
  if (!written.has_value()) {
    // The choice is one of the service's private files: its write fails with their sentence.
    return std::unexpected(private_files::storage(written.error()));
  }
  return {};
}

std::optional<WorkerChoice> choose_worker(ExecutionBackend backend, const std::optional<std::string>& fallback_reason,
                                          const std::optional<std::filesystem::path>& runtime_dir,
                                          const std::optional<std::string>& model) {
  auto on = [&](Device device) -> std::optional<WorkerChoice> {
    auto dir = engine::find_dir(runtime_dir, model, device == Device::cpu);
    if (!dir.has_value()) return std::nullopt;
    return WorkerChoice{std::move(*dir), device};
  };
  // An explicit gpu or cpu ignores the recorded reason and gets no substitute: gpu with only a CPU
  // build yields nothing.
  switch (backend) {
    case ExecutionBackend::gpu:
      return on(Device::gpu);
    case ExecutionBackend::cpu:
      return on(Device::cpu);
    case ExecutionBackend::automatic:
      if (!fallback_reason.has_value())
        if (auto gpu = on(Device::gpu)) return gpu;
      return on(Device::cpu);
  }
  // Reached only by a value outside the enumerators.
  return std::nullopt;
}

ExecutionView view(ExecutionBackend backend, const std::optional<std::string>& fallback_reason,
                   const std::optional<std::filesystem::path>& runtime_dir, const std::optional<std::string>& model) {
  ExecutionView out;
  out.requested = backend;
  out.cpu_available = engine::find_dir(runtime_dir, model, true).has_value();
  out.gpu_available = engine::find_dir(runtime_dir, model, false).has_value();
  // With neither build present no reason is given, as there is nothing to fall back to.
  if (fallback_reason.has_value())
    out.fallback_reason = fallback_reason;
  else if (backend == ExecutionBackend::automatic && !out.gpu_available && out.cpu_available)
    out.fallback_reason = "metal_runtime_missing";
  return out;
}

}  // namespace local_stt::managed::execution
