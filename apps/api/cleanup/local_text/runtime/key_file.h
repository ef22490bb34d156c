// The worker's API-key file: a new file of mode 0600 in the text models folder holding the
// per-start token and nothing else, deleted (errors ignored) when the guard goes, whatever the
// outcome of the run. Blocking on the file system; one thread at a time.
#pragma once

#include <filesystem>
#include <string_view>

#include "apps/api/transcription/error.h"

namespace cleanup::local_text::runtime {

class KeyFile {
 public:
  // Creates ".quillo-text-key-<uuid>" in `dir` (it must not exist), writes `token` and flushes it.
  // Fails with the run's credential errors; a file that was created is removed on failure.
  static transcription::Result<KeyFile> create(const std::filesystem::path& dir, std::string_view token);

  KeyFile(KeyFile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  KeyFile& operator=(KeyFile&&) = delete;
  KeyFile(const KeyFile&) = delete;
  KeyFile& operator=(const KeyFile&) = delete;
  ~KeyFile();

  const std::filesystem::path& path() const { return path_; }
  // The name the worker is given: relative to its working folder, the text models folder.
  std::string name() const { return path_.filename().string(); }

 private:
  explicit KeyFile(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace cleanup::local_text::runtime
