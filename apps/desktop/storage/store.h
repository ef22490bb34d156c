#pragma once
// The desktop's store of native recordings: one folder per recording, named
// by its UUID, inside one root folder.
//
// The store keeps no state beyond its root; every operation works on the file
// system directly, takes no lock and may run on any thread. Consistency comes
// from the journal's write order and from one rule: only the capture worker
// passes live=false to get(), so only it repairs recordings left "capturing"
// by a crash, and never the one it is recording.
// Every I/O failure is reported with kDiskFailure.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apps/desktop/storage/journal.h"
#include "apps/desktop/storage/recording.h"
#include "base/clock.h"
#include "base/uuid.h"

namespace storage {

// How `Store::get` treats a record left "capturing": repaired as interrupted, or read as it is
// because this process is still capturing into it.
enum class Read : bool { repair, live };

class Store {
 public:
  // Creates the root and its missing parents, then makes the root private
  // (0700). `clock`, required (a missing one fails a check), stamps the
  // records' creation. Blocks on disk I/O.
  static std::expected<Store, std::string> open(const std::filesystem::path& root,
                                                std::shared_ptr<base::Clock> clock);

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path path(const base::Uuid& id) const;

  // Creates the folder, audio.wav and, when the format allows, the prepared
  // copy, and makes the first commit. "Invalid recording configuration."
  // unless the language is "mixed", "en" or "he" and rate and channels are
  // non-zero.
  std::expected<Journal, std::string> create(const base::Uuid& id, std::string_view input_language,
                                             std::uint32_t sample_rate, std::uint16_t channels);

  // The record, or nothing when the folder has no record. With `Read::repair` a
  // record left "capturing" is repaired first: the audio is cut to whole
  // frames, its header rewritten and the record marked "interrupted".
  std::expected<std::optional<Recording>, std::string> get(const base::Uuid& id, Read read) const;

  // Folders whose names parse as UUIDs, in directory order.
  std::expected<std::vector<base::Uuid>, std::string> ids() const;

  // Decides what a "capturing" record really is: the live record, a repaired
  // one, or nothing to leave it out.
  using Resolve = std::function<std::expected<std::optional<Recording>, std::string>(const base::Uuid&)>;
  // Every readable record, newest first (ties keep directory order); folders
  // that cannot be read are skipped.
  std::expected<std::vector<Recording>, std::string> list_with_recovery(const Resolve& resolve) const;

  // audio.wav as it is on disk now.
  std::expected<std::string, std::string> audio(const base::Uuid& id) const;
  // A playable WAV of the committed audio (at most 64 MiB), while the
  // recording may still grow.
  std::expected<std::string, std::string> snapshot_audio(const base::Uuid& id) const;
  // prepared.pcm and the number of bytes of it that may be used, when its
  // stamp matches the record.
  std::optional<std::pair<std::filesystem::path, std::uint64_t>> prepared(const base::Uuid& id,
                                                                          const Recording& record) const;

 private:
  Store(std::filesystem::path root, std::shared_ptr<base::Clock> clock)
      : root_(std::move(root)), clock_(std::move(clock)) {}
  std::expected<Recording, std::string> recover(const base::Uuid& id, Recording record) const;

  std::filesystem::path root_;
  std::shared_ptr<base::Clock> clock_;
};

}  // namespace storage
