/*
 * Writes the bytes to a uniquely named sibling of the target, flushes them, renames the sibling
 * over the target and then flushes the folder. The order matters: a rename that reached the disk
 * before the data could leave an empty or partial target after a crash.
 */
#include "base/fs/atomic_file.h"

#include "base/fs/entry.h"
#include "base/fs/file.h"
#include "base/fs/folder.h"
#include "base/result.h"
#include "base/uuid.h"

namespace base::fs {

std::filesystem::path temporary_path_for(const std::filesystem::path& target) {
  std::string name = target.filename().string();
  auto dot = name.rfind('.');
  // For "a.b.json" the last dot is at 3, giving "a.b"; ".hidden" has its dot at 0 and keeps its
  // whole name.
  std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  return target.parent_path() / (stem + "." + Uuid::v4().to_string() + ".tmp");
}

Result<void> replace_through(const std::filesystem::path& temp, const std::filesystem::path& target,
                             std::string_view bytes, mode_t mode) {
  auto file = TRY(File::open_for_write(temp, mode));
  TRY(file.write_all(bytes));
  TRY(file.sync());
  TRY(file.close());
  return rename_file(temp, target);
}

Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes, mode_t mode) {
  const auto temp = temporary_path_for(target);
  if (auto r = replace_through(temp, target, bytes, mode); !r) {
    // The temporary may not exist (the open failed); either way the cause is the first error.
    (void)remove_file(temp);
    return r;
  }
  // A bare name such as "settings.json" has an empty parent path.
  auto folder = target.parent_path();
  return sync_dir(folder.empty() ? std::filesystem::path(".") : folder);
}

}  // namespace base::fs
