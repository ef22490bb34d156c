// The personal dictionary's file (one compact JSON VocabularyDocument, no envelope), its entity tag
// and the store that orders whole read-modify-write sequences on it.
//
// A file that exists but cannot be read, is too long, or holds neither the document form nor the
// legacy plain form is reported as "Vocabulary storage is unavailable; ..." and left as it is: no
// read treats it as an empty dictionary, and no save, conditional or not, replaces it. The user's
// entries are not lost to a file the program cannot read; the error says so.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "apps/api/account_sync/note.h"
#include "apps/api/transcription/error.h"
#include "apps/api/transcription/vocabulary.h"

namespace vocabulary::storage {

using transcription::VocabularyDocument;

using Lookup = std::function<std::optional<std::string>(const char* name)>;

// The file, first match wins: QUILLO_VOCABULARY_PATH itself; QUILLO_DATA_DIR/vocabulary.json;
// <base>/vantel-quillo/vocabulary.json with <base> XDG_DATA_HOME, else HOME/.local/share, else the
// relative `.data`. A variable counts as set when present, even empty.
std::filesystem::path configured_path(const Lookup& env);

// The document form, else the legacy plain form converted (every entry enabled, no ids); nothing
// when the bytes are neither.
std::optional<VocabularyDocument> parse(std::string_view bytes);

// "\"v1-" + SHA-256 hex of the document's compact JSON + "\"": 69 visible ASCII characters. The
// compact JSON is the exact bytes `persist` writes, so a document read back has the same tag.
std::string tag(const VocabularyDocument& document);

// "storage_failed", retryable: the file exists but cannot be used, and was left unchanged.
transcription::ApiError unavailable_error();

// A save whose expected tag was not the stored document's: nothing was written.
struct Conflict {};
// A save its rule refused against the stored document: nothing was written.
struct Refused {
  transcription::ApiError error;
};
struct Saved {
  VocabularyDocument document;
  std::string tag;
};
using SaveOutcome = std::variant<Saved, Conflict, Refused>;

// What a save must meet given the document it replaces (next, stored), checked under the store
// lock, beyond validate_document.
using SaveRule = std::function<transcription::Result<void>(const VocabularyDocument&, const VocabularyDocument&)>;

// One store per service, shared by the route and every other reader and writer of the file, so
// they all take the same lock. Blocks on disk I/O and on the store lock; any thread.
class VocabularyStore {
 public:
  VocabularyStore(std::filesystem::path path, std::shared_ptr<account_sync::ChangeCounter> changes);

  const std::filesystem::path& path() const { return path_; }

  // The stored document, or the empty one when the file does not exist. Any other read failure, a
  // file over 262,144 bytes, bytes `parse` refuses or a document failing validate_document give
  // unavailable_error(). Takes no lock.
  transcription::Result<VocabularyDocument> read_document() const;

  // Writes the document atomically into a private folder and raises the local-change counter.
  // Neither validates nor locks: callers do both.
  transcription::Result<void> persist(const VocabularyDocument& document) const;

  // Under the lock: the stored document with every entry given an id. Ids are written back only
  // when some were missing and the document with them still passes validate_document; otherwise
  // the document is answered as read and nothing is written.
  transcription::Result<VocabularyDocument> load();

  // Under the lock: reads the stored document; with an expected tag, any difference from its tag is
  // a Conflict; then a `rule` that refuses `next` against the stored document is Refused. Then gives
  // new entries ids and writes `next`. A stored file that cannot be read refuses the save with
  // unavailable_error() and keeps the file, with or without expected tag.
  transcription::Result<SaveOutcome> save_if(std::optional<std::string> expected_tag, VocabularyDocument next,
                                             const SaveRule& rule = {});

 private:
  const std::filesystem::path path_;
  const std::shared_ptr<account_sync::ChangeCounter> changes_;
  std::mutex lock_;
};

}  // namespace vocabulary::storage
