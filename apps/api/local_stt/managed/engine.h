// Where a packaged speech worker lives for a model and a device, and whether a folder holds a
// usable build: a CPU build is a folder with the program and without the GPU library, a GPU build
// has both. Probes the file system (links followed); blocking, any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace local_stt::managed::engine {

// The model served by the separate NeMo-based worker; every other model runs on whisper-server.
inline constexpr const char* kParakeet = "parakeet-tdt-0-6b-v3";

// The candidate folders for `model` (absent counts as "") under the runtime folder, in the order
// they are tried.
std::vector<std::filesystem::path> directories(const std::filesystem::path& runtime_dir,
                                               const std::optional<std::string>& model, bool cpu);
// The GPU library a folder of `model`'s worker would carry.
std::filesystem::path gpu_library(const std::filesystem::path& dir, const std::optional<std::string>& model);
// The worker program's file name for `model`.
const char* program(const std::optional<std::string>& model);

// The first candidate folder that holds a usable build for the device; nothing without a runtime
// folder or when none qualifies.
std::optional<std::filesystem::path> find_dir(const std::optional<std::filesystem::path>& runtime_dir,
                                              const std::optional<std::string>& model, bool cpu);

}  // namespace local_stt::managed::engine
