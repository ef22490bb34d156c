#include "apps/api/local_stt/managed/engine.h"

#include "base/fs/status.h"

namespace local_stt::managed::engine {
namespace {

bool is_parakeet(const std::optional<std::string>& model) { return model.has_value() && *model == kParakeet; }

bool regular_file_at(const std::filesystem::path& path) {
  auto status = base::fs::file_status_if_present(path);
  return status.has_value() && status->has_value() && (*status)->type == base::fs::FileType::regular;
}

// Whether nothing is at the path once links are followed: a dangling link names nothing. An
// error we cannot judge (a folder we may not search) counts as something, so a CPU folder is
// never picked on a guess.
bool names_nothing(const std::filesystem::path& path) {
  auto status = base::fs::file_status_if_present(path);
  return status.has_value() && !status->has_value();
}

bool qualifies(const std::filesystem::path& dir, const std::optional<std::string>& model, bool cpu) {
  if (!regular_file_at(dir / program(model))) return false;
  const auto library = gpu_library(dir, model);
  return cpu ? names_nothing(library) : regular_file_at(library);
}

}  // namespace

const char* program(const std::optional<std::string>& model) {
  return is_parakeet(model) ? "nemo-speech" : "whisper-server";
}

std::vector<std::filesystem::path> directories(const std::filesystem::path& runtime_dir,
                                               const std::optional<std::string>& model, bool cpu) {
  if (!is_parakeet(model)) {
    if (cpu) return {runtime_dir / "cpu", runtime_dir};
    return {runtime_dir};
  }
  // A folder has a parent when it has a component below its root: "/" and "" have none, while
  // the parent of a one-component relative folder is the empty path, the working folder.
  std::filesystem::path folder = runtime_dir;
  if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();  // "a/b/"
  if (folder.relative_path().empty()) return {};
  return {folder.parent_path() / "nemo" / (cpu ? "cpu" : "metal") / "bin"};
}

std::filesystem::path gpu_library(const std::filesystem::path& dir, const std::optional<std::string>& model) {
  if (is_parakeet(model)) return dir / "../lib" / "libggml-metal.dylib";
  return dir / "libggml-metal.dylib";
}

std::optional<std::filesystem::path> find_dir(const std::optional<std::filesystem::path>& runtime_dir,
                                              const std::optional<std::string>& model, bool cpu) {
  if (!runtime_dir.has_value()) return std::nullopt;
  for (auto& dir : directories(*runtime_dir, model, cpu))
    if (qualifies(dir, model, cpu)) return dir;
  return std::nullopt;
}

}  // namespace local_stt::managed::engine
