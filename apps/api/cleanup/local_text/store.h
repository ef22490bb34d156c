// The local text runtime's one store per service: the two downloadable text models, the folders
// their weights, registry and processor preference live in, which packaged worker programs are
// present, and which processor served the last successful request. Downloads, verification and the
// registry are the work of a second managed runtime (the speech side's) opened on the text folders
// with the text catalogue; the store only asks it.
//
// Every method may be called from any thread. `generate` blocks for a whole worker run; the others
// only probe the file system or copy small state.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "apps/api/cleanup/local_text/runtime.h"
#include "apps/api/cleanup/local_text/runtime/errors.h"
#include "apps/api/desktop_settings/layout.h"
#include "apps/api/local_stt/managed/runtime.h"
#include "apps/api/transcription/error.h"
#include "base/clock.h"
#include "base/json/codec.h"
#include "base/sync/gate.h"

namespace cleanup::local_text {

// The last successful local text request; never written to disk.
struct Execution {
  std::string model;
  std::string backend;  // "metal" for the GPU worker, "cpu" for the CPU worker
  bool fallback = false;  // the CPU answered because the automatic preference gave up on the GPU
  friend bool operator==(const Execution&, const Execution&) = default;
};

// Where the text runtime keeps its files, derived from the service's layout.
struct Folders {
  std::filesystem::path models_dir;                        // <models>/text: weights, the worker's key file
  std::filesystem::path state_dir;                         // <state>/text-models: models.json, execution.json
  std::optional<std::filesystem::path> runtime_dir;        // "text" beside the speech runtime folder
  static Folders of(const desktop_settings::Layout& layout);
};

// One catalogue row as the local-models view shows it; keys in byte order.
struct ModelView {
  std::uint64_t bytes = 0;
  std::string display_name;
  std::string id;
  std::string license;
  std::string notes;
  std::string sha256;
  std::string source_url;
  local_stt::managed::WeightsState weights;
};

// What the local-models routes answer; keys in byte order. `warning` says why a saved preference
// was not used (null when nothing is wrong).
struct View {
  bool cpu_available = false;
  bool gpu_available = false;
  std::optional<Execution> last_execution;
  std::vector<ModelView> models;
  local_stt::managed::execution::ExecutionBackend requested = local_stt::managed::execution::ExecutionBackend::automatic;
  bool supported = false;
  std::optional<std::string> warning;
};

using runtime::unavailable;

class TextStore {
 public:
  struct Options {
    std::shared_ptr<base::Clock> clock;  // required: a missing clock fails a check at opening
    runtime::Timing timing = {};         // the worker run's deadlines
  };

  // Opens the managed runtime on the text folders. A preference file that cannot be read or
  // parsed is set aside beside itself (never deleted) and "automatic" applies, with the warning
  // shown in the view until a preference is saved; a preference file that cannot even be set aside
  // fails the opening with the runtime's storage error. Blocking.
  static transcription::Result<std::shared_ptr<TextStore>> open(const desktop_settings::Layout& layout,
                                                                Options options);

  const Folders& folders() const { return folders_; }
  const std::shared_ptr<local_stt::managed::ManagedRuntime>& managed() const { return managed_; }

  // The folder of the packaged worker for the processor: it must hold a regular file
  // "llama-server", and "libggml-metal.dylib" exactly when gpu. Nothing otherwise, and nothing when
  // a file cannot be examined.
  std::optional<std::filesystem::path> runtime(bool gpu) const;
  View view() const;
  std::optional<Execution> last_execution() const;

  // Saves the processor preference: takes the maintenance guard (its refusal answered), replaces
  // `execution.json` atomically and then sets it in memory; a failed write leaves the old
  // preference in force on disk and in memory. Clears the warning. Blocking.
  transcription::Result<void> save_preference(local_stt::managed::execution::ExecutionBackend backend);

  // One local text request, start to end: waits for the earlier requests (in arrival order), then
  // runs the worker for the requested processor, falling back from the GPU to the CPU under
  // "automatic". A stop request ends the wait or the run at once; the worker and its key file
  // never outlive the call. Blocking.
  transcription::Result<std::string> generate(std::string_view model, std::string_view system, std::string_view user,
                                              std::stop_token stop = {});

 private:
  TextStore(Folders folders, std::shared_ptr<local_stt::managed::ManagedRuntime> managed,
            std::optional<std::string> warning, Options options);

  transcription::Result<std::string> run(const local_stt::catalog::ModelSpec& row, const std::filesystem::path& dir,
                                         bool gpu, std::string_view system, std::string_view user,
                                         std::stop_token stop);
  void record(Execution execution);

  const Folders folders_;
  const std::shared_ptr<local_stt::managed::ManagedRuntime> managed_;
  const Options options_;
  base::sync::Gate generation_lock_;
  mutable std::mutex state_mutex_;
  std::optional<Execution> last_execution_;
  std::optional<std::string> warning_;
  // Orders preference saves, so the file and the value in memory always agree.
  std::mutex preference_mutex_;
  local_stt::managed::execution::ExecutionBackend requested_;
};

}  // namespace cleanup::local_text

template <>
struct base::json::Record<cleanup::local_text::Execution> {
  using T = cleanup::local_text::Execution;
  static constexpr std::string_view name = "Execution";
  static constexpr auto fields =
      std::make_tuple(field("model", &T::model), field("backend", &T::backend), field("fallback", &T::fallback));
};

template <>
struct base::json::Record<cleanup::local_text::ModelView> {
  using T = cleanup::local_text::ModelView;
  static constexpr std::string_view name = "ModelView";
  static constexpr auto fields =
      std::make_tuple(field("bytes", &T::bytes), field("display_name", &T::display_name), field("id", &T::id),
                      field("license", &T::license), field("notes", &T::notes), field("sha256", &T::sha256),
                      field("source_url", &T::source_url), field("weights", &T::weights));
};

template <>
struct base::json::Record<cleanup::local_text::View> {
  using T = cleanup::local_text::View;
  static constexpr std::string_view name = "LocalTextView";
  static constexpr auto fields = std::make_tuple(
      field("cpu_available", &T::cpu_available), field("gpu_available", &T::gpu_available),
      field("last_execution", &T::last_execution, kNullWhenAbsent), field("models", &T::models),
      field("requested", &T::requested), field("supported", &T::supported),
      field("warning", &T::warning, kNullWhenAbsent));
};
