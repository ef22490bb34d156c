// Which execution backend the user asked for (kept in `execution.json` in the state folder), which
// worker folder and device follow from it for a model, and what the setup view is told about it.
// Reading the file and probing folders block on the file system; any thread.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "apps/api/transcription/error.h"
#include "base/json/codec.h"

namespace local_stt::managed::execution {

enum class ExecutionBackend { automatic, cpu, gpu };

struct ExecutionView {
  ExecutionBackend requested = ExecutionBackend::automatic;
  bool cpu_available = false;
  bool gpu_available = false;
  std::optional<std::string> fallback_reason;  // written as null when absent
  friend bool operator==(const ExecutionView&, const ExecutionView&) = default;
};

enum class Device { cpu, gpu };

struct WorkerChoice {
  std::filesystem::path dir;
  Device device = Device::cpu;
  friend bool operator==(const WorkerChoice&, const WorkerChoice&) = default;
};

// The backend in `execution.json`: automatic when the file does not exist; the runtime's storage
// error when it cannot be read or holds anything but one backend's JSON string. Never repairs it.
transcription::Result<ExecutionBackend> read_backend(const std::filesystem::path& state_dir);
// Writes `backend` to `execution.json` atomically.
transcription::Result<void> write_backend(const std::filesystem::path& state_dir, ExecutionBackend backend);

// Where a worker for `model` starts: the GPU folder for gpu, the CPU folder for cpu; automatic takes
// the GPU folder unless a fallback reason is recorded or none exists, then the CPU folder.
std::optional<WorkerChoice> choose_worker(ExecutionBackend backend, const std::optional<std::string>& fallback_reason,
                                          const std::optional<std::filesystem::path>& runtime_dir,
                                          const std::optional<std::string>& model);

// The setup view's account of the same: a recorded fallback reason wins; automatic with only a
// CPU build reports "metal_runtime_missing".
ExecutionView view(ExecutionBackend backend, const std::optional<std::string>& fallback_reason,
                   const std::optional<std::filesystem::path>& runtime_dir, const std::optional<std::string>& model);

}  // namespace local_stt::managed::execution

template <>
struct base::json::Enum<local_stt::managed::execution::ExecutionBackend> {
  static constexpr std::array<std::string_view, 3> names = {"automatic", "cpu", "gpu"};
};

template <>
struct base::json::Record<local_stt::managed::execution::ExecutionView> {
  using T = local_stt::managed::execution::ExecutionView;
  static constexpr std::string_view name = "ExecutionView";
  static constexpr auto fields =
      std::make_tuple(field("requested", &T::requested), field("cpu_available", &T::cpu_available),
                      field("gpu_available", &T::gpu_available),
                      field("fallback_reason", &T::fallback_reason, kNullWhenAbsent));
};
