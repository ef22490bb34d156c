/*
 * Keeps the dictionary in one JSON file and identifies its content by a hash-based tag. Reading,
 * checking and writing are separate steps without a lock; load and save_if take the lock once and
 * run those steps as one sequence. Every way a file can be unusable is logged with its cause and
 * becomes the same error for the caller.
 */
#include "apps/api/vocabulary/storage.h"

#include <cerrno>

#include <fmt/format.h>

#include "apps/api/private_files/private_files.h"
#include "apps/api/vocabulary/validate.h"
#include "base/fs/read.h"
#include "base/log/log.h"
#include "base/result.h"
#include "base/sha256.h"

namespace vocabulary::storage {

using transcription::ErrorCode;
using transcription::Result;
using transcription::Retry;

std::filesystem::path configured_path(const Lookup& env) {
  if (auto path = env("QUILLO_VOCABULARY_PATH")) return std::filesystem::path(*path);
  if (auto data = env("QUILLO_DATA_DIR")) return std::filesystem::path(*data) / "vocabulary.json";
  std::filesystem::path base;
  if (auto xdg = env("XDG_DATA_HOME"))
    base = *xdg;
  else if (auto home = env("HOME"))
    base = std::filesystem::path(*home) / ".local/share";
  else
    base = ".data";
  return base / "vantel-quillo/vocabulary.json";
}

std::optional<VocabularyDocument> parse(std::string_view bytes) {
  if (auto document = base::json::read<VocabularyDocument>(bytes)) return std::move(*document);
  if (auto plain = base::json::read<transcription::Vocabulary>(bytes))
    return VocabularyDocument::from_vocabulary(std::move(*plain));
  return std::nullopt;
}

std::string tag(const VocabularyDocument& document) {
  return "\"v1-" + base::sha256_hex(base::json::to_text(document)) + "\"";
}

transcription::ApiError unavailable_error() {
  return transcription::failure(
      ErrorCode::storage_failed,
      "Vocabulary storage is unavailable; previously saved settings were not intentionally removed.", Retry::yes);
}

VocabularyStore::VocabularyStore(std::filesystem::path path, std::shared_ptr<account_sync::ChangeCounter> changes)
    : path_(std::move(path)), changes_(std::move(changes)) {}

Result<VocabularyDocument> VocabularyStore::read_document() const {
  // Read no further than one byte past the limit: an oversized file is refused without being
  // held whole.
  std::string bytes;
  auto read = base::fs::read_chunks(path_, 65'536, [&](std::string_view piece) {
    // The reading stops once bytes is over the limit, so the subtraction cannot wrap: each piece
    // finds at most kMaxDocumentBytes held. The one byte let in beyond the limit tells a file that
    // is too long from one exactly at it.
    bytes.append(piece.substr(0, kMaxDocumentBytes + 1 - bytes.size()));
    return bytes.size() <= kMaxDocumentBytes;
  });
  if (!read) {
    // Of the read errors, a missing file alone means an empty dictionary. Were a permission or
    // disk error treated so, the next save would replace entries that still exist.
    if (read.error().code == ENOENT) return VocabularyDocument{};
    base::fs::log_cause("vocabulary: cannot read the dictionary", read.error());
    return std::unexpected(unavailable_error());
  }
  if (bytes.size() > kMaxDocumentBytes) {
    base::log::warning(fmt::format("vocabulary: {} is over {} bytes", path_.string(), kMaxDocumentBytes));
    return std::unexpected(unavailable_error());
  }
  auto document = parse(bytes);
  if (!document) {
    base::log::warning(fmt::format("vocabulary: {} holds no dictionary in either form", path_.string()));
    return std::unexpected(unavailable_error());
  }
  if (auto valid = validate_document(*document); !valid) {
    base::log::warning(fmt::format("vocabulary: {} breaks the dictionary limits: {}", path_.string(),
                                   valid.error().message));
    return std::unexpected(unavailable_error());
  }
  return std::move(*document);
}

Result<void> VocabularyStore::persist(const VocabularyDocument& document) const {
  // A bare file name has no parent: an empty QUILLO_DATA_DIR gives the path vocabulary.json, whose
  // folder is the current one.
  const auto folder = path_.has_parent_path() ? path_.parent_path() : std::filesystem::path(".");
  TRY(private_files::private_dir(folder));
  TRY(private_files::write_json(path_, document));
  // Reached after a successful write, since TRY returns early on failure; a failed save is not
  // counted as a change.
  if (changes_) changes_->note_local_change();
  return {};
}

Result<VocabularyDocument> VocabularyStore::load() {
  std::lock_guard hold(lock_);
  auto stored = TRY(read_document());
  // The copy receives the ids, so that stored can still be answered unchanged if they do not fit.
  auto identified = stored;
  if (!identified.assign_ids()) return identified;
  // Ids can push a legacy file near the limit over it; such a file is answered as it is.
  if (!validate_document(identified)) return stored;
  TRY(persist(identified));
  return identified;
}

Result<SaveOutcome> VocabularyStore::save_if(std::optional<std::string> expected_tag, VocabularyDocument next,
                                             const SaveRule& rule) {
  TRY(validate_document(next));
  // Held from the read to the write, so two saves with the same tag cannot both match. The mutex
  // is not recursive: a rule must not call load or save_if on this store.
  std::lock_guard hold(lock_);
  // Read also for an unconditional save: a file that exists but cannot be read is kept, not
  // replaced by a document built without its entries.
  auto stored = TRY(read_document());
  if (expected_tag && *expected_tag != tag(stored)) return Conflict{};
  // Before ids are given: an entry without one is matched to the stored one at its place.
  if (rule)
    if (auto kept = rule(next, stored); !kept) return Refused{std::move(kept.error())};
  next.assign_ids();
  // Checked again because each id adds 44 bytes of JSON, which can take a document that passed
  // above over the limit.
  TRY(validate_document(next));
  TRY(persist(next));
  // Computed before next is moved from, and after the ids are set, so it matches the bytes just
  // written.
  auto saved_tag = tag(next);
  return Saved{std::move(next), std::move(saved_tag)};
}

}  // namespace vocabulary::storage
