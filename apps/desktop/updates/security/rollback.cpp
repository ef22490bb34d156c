#include "apps/desktop/updates/security/rollback.h"

#include <cerrno>
#include <fcntl.h>

#include <array>

#include "base/fs/atomic_file.h"
#include "base/fs/file.h"
#include "base/fs/folder.h"

namespace update_security {
namespace {

// The application identifiers a record may name: this one and the one earlier releases wrote.
constexpr std::array<std::string_view, 2> kRecordApps{"com.pellwick.dictate", "com.vantel.quillo"};

}  // namespace

Result<std::optional<Manifest>> previous(const std::filesystem::path& record, std::string_view trust_key) {
  auto file = base::fs::File::open_for_read(record);
  if (!file) {
    if (file.error().code == ENOENT) return std::optional<Manifest>{};
    base::fs::log_cause("reading the update rollback record", file.error());
    return std::unexpected(std::string(kRecordUnreadable));
  }
  // One byte past the limit tells a record of exactly the limit from a longer one.
  std::string bytes(kMaxRecordBytes + 1, '\0');
  std::size_t have = 0;
  while (have < bytes.size()) {
    auto n = file->read(std::span(bytes).subspan(have));
    if (!n) return std::unexpected(invalid());
    if (*n == 0) break;
    have += *n;
  }
  if (have > kMaxRecordBytes) return std::unexpected(invalid());
  bytes.resize(have);
  auto envelope = base::json::read<Envelope>(bytes);
  if (!envelope) return std::unexpected(invalid());
  auto manifest = envelope->authenticate_for(trust_key, kRecordApps);
  if (!manifest) return std::unexpected(std::move(manifest).error());
  return std::optional<Manifest>(std::move(*manifest));
}

Result<void> remember(const std::filesystem::path& record, const Envelope& envelope) {
  const auto folder = record.parent_path();
  if (folder.empty() || !record.has_filename()) return std::unexpected(invalid());
  if (auto made = base::fs::make_private_dir(folder); !made) {
    base::fs::log_cause("making the folder of the update rollback record", made.error());
    return std::unexpected(invalid());
  }
  auto written = base::fs::write_file_atomically(record, base::json::to_text(envelope));
  if (written) return {};
  base::fs::log_cause("saving the update rollback record", written.error());
  // The record is in place once the rename is done; only the folder's flush came after it.
  if (written.error().path == folder.string()) return {};
  if (written.error().op == "rename") return std::unexpected(std::string(kRecordUnsaved));
  return std::unexpected(invalid());
}

}  // namespace update_security
