// Where the local API service keeps its files, read once from the environment into the program's
// configuration (apps/api/config.h): nothing is created, opened, written or cached. Reading
// probes a few paths; any thread, concurrently.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "apps/api/transcription/error.h"

namespace desktop_settings {

struct Layout {
  using Seconds = std::chrono::duration<std::uint64_t>;

  // Paths are kept exactly as configured: not made absolute, not normalised, not checked.
  std::filesystem::path data_dir;
  std::filesystem::path state_dir;
  std::filesystem::path models_dir;
  std::optional<std::filesystem::path> runtime_dir;  // the packaged speech runtime
  std::optional<std::filesystem::path> ffmpeg_path;  // the audio converter
  Seconds startup_timeout{180};                      // how long a local speech worker may take to start
  bool packaged = false;  // runs from a packaged installation or inside the desktop application

  // One environment variable's raw bytes, or nothing when unset.
  using Lookup = std::function<std::optional<std::string>(const char* name)>;

  // What the layout probes besides the environment; the defaults are the running program's.
  struct Probes {
    // The running executable; nothing when it cannot be found.
    std::optional<std::filesystem::path> executable;
    // The converter used when none is configured or packaged.
    std::filesystem::path system_ffmpeg = "/usr/bin/ffmpeg";
    static Probes of_this_process();
  };

  // Fails only when neither QUILLO_DATA_DIR nor HOME is set: "storage_failed", not retryable.
  static std::expected<Layout, transcription::ApiError> read(const Lookup& env);
  static std::expected<Layout, transcription::ApiError> read(const Lookup& env, const Probes& probes);
  // QUILLO_LOCAL_STT_STARTUP_SECONDS as `read` takes it, for a program that sets the paths itself.
  static Seconds startup_timeout_of(const Lookup& env);
};

// `packaged` beside a data folder whose last component is exactly "Data" (the desktop data root),
// else `nested` inside the data folder.
std::filesystem::path sibling(const std::filesystem::path& data_dir, const char* packaged, const char* nested);

}  // namespace desktop_settings
