#include "apps/desktop/storage/atomic_json.h"

#include "base/fs/atomic_file.h"

namespace storage {

std::string disk(const base::fs::Error& cause) {
  base::fs::log_cause("recording storage failed", cause);
  return std::string(kDiskFailure);
}

std::expected<void, std::string> atomic_json(const std::filesystem::path& target, std::string_view json) {
  if (auto r = base::fs::write_file_atomically(target, json, 0666); !r.has_value()) {
    return std::unexpected(disk(r.error()));
  }
  return {};
}

}  // namespace storage
