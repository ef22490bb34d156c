/*
 * Creates the worker's key file and ties its life to a guard object. `create` opens, writes and
 * flushes in that order, and a failure in any step is logged with its cause and returned as a
 * general message.
 */
#include "apps/api/cleanup/local_text/runtime/key_file.h"

#include <fcntl.h>

#include "apps/api/cleanup/local_text/runtime/errors.h"
#include "base/fs/entry.h"
#include "base/fs/file.h"
#include "base/uuid.h"

namespace cleanup::local_text::runtime {

KeyFile::~KeyFile() {
  // The path is empty in a moved-from guard, which must not delete the file its successor now
  // owns.
  if (!path_.empty()) (void)base::fs::remove_file(path_);
}

transcription::Result<KeyFile> KeyFile::create(const std::filesystem::path& dir, std::string_view token) {
  auto path = dir / (".quillo-text-key-" + base::Uuid::v4().to_string());
  // O_EXCL: a name someone placed there first (a link to elsewhere included) is never written.
  auto file = base::fs::File::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (!file) {
    base::fs::log_cause("creating the local text worker's key file", file.error());
    return std::unexpected(unavailable("Local worker credential storage is unavailable."));
  }
  // Made only after the exclusive open succeeded, so a file that was already there is not deleted,
  // while the failures below remove the new one.
  KeyFile guard(path);
  if (auto written = file->write_all(token); !written) {
    base::fs::log_cause("writing the local text worker's key file", written.error());
    return std::unexpected(unavailable("Local worker credential could not be written."));
  }
  if (auto synced = file->sync(); !synced) {
    base::fs::log_cause("flushing the local text worker's key file", synced.error());
    return std::unexpected(unavailable("Local worker credential could not be committed."));
  }
  return guard;
}

}  // namespace cleanup::local_text::runtime
