// What a speech worker's standard error has shown so far: its listening port, which backend it
// initialised, whether a GPU was found, and whether the expected model file was loaded. The flags
// only ever turn on during one worker's life. Pure; any thread (SharedMarkers guards sharing).
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace local_stt::managed {

struct Markers {
  std::optional<std::uint16_t> port;  // the latest announcement wins
  bool gpu_backend = false;
  bool cpu_backend = false;
  bool gpu_unavailable = false;
  bool model_loaded = false;

  // One line of a whisper-server worker, against the weights file name it was started with.
  void observe(std::string_view line, std::string_view expected_file_name);
  // One line of a nemo-speech worker.
  void observe_nemo(std::string_view line);
  // The runtime-log codes of the markers that are set, in their fixed order.
  std::vector<std::string_view> log_codes() const;

  friend bool operator==(const Markers&, const Markers&) = default;
};

// The port of a listener line "quillo: private listener <port>" (an optional "+", digits only,
// 1 to 65535); nothing for every other line.
std::optional<std::uint16_t> listener_port(std::string_view line);

// The markers of one worker, shared by its standard-error reader and its start task.
class SharedMarkers {
 public:
  Markers snapshot() const {
    std::lock_guard lock(mutex_);
    return markers_;
  }
  template <class F>
  void update(F&& f) {
    std::lock_guard lock(mutex_);
    f(markers_);
  }

 private:
  mutable std::mutex mutex_;
  Markers markers_;
};

}  // namespace local_stt::managed
