#include "apps/api/vocabulary/validate.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include <fmt/format.h>

#include "apps/api/account_sync/portable/portable.h"
#include "apps/api/account_sync/wire/backup.h"
#include "apps/api/account_sync/wire/record.h"
#include "apps/api/vocabulary/internal/unicode.h"
#include "base/result.h"

namespace vocabulary {

using transcription::ErrorCode;
using transcription::Retry;

transcription::ApiError limits_error() {
  return transcription::failure(ErrorCode::invalid_request,
                                "Use nonblank entries without NUL characters, at most 200 per category, 8192 UTF-8 "
                                "bytes per value and 256 KiB total.",
                                Retry::no);
}

namespace {

bool valid_value(const std::string& value) {
  return value.size() <= kMaxValueBytes && value.find('\0') == std::string::npos && !unicode::blank(value);
}

// A text by the rule sync and the portable file hold it to.
bool synced(const std::string& text) { return account_sync::wire::dictionary_text(text); }

// Hint texts, then corrections' from and to, then snippets' phrase and text, each held to `ok`.
template <class Ok>
bool every_text(const transcription::Vocabulary& v, Ok ok) {
  bool all = std::ranges::all_of(v.hints, ok);
  for (const auto& c : v.corrections) all = all && ok(c.from) && ok(c.to);
  for (const auto& s : v.snippets) all = all && ok(s.phrase) && ok(s.text);
  return all;
}

// Every entry of the document, enabled or not.
transcription::Vocabulary every_entry(transcription::VocabularyDocument document) {
  for (auto& h : document.hints) h.enabled = true;
  for (auto& c : document.corrections) c.enabled = true;
  for (auto& s : document.snippets) s.enabled = true;
  return document.active();
}

}  // namespace

transcription::Result<void> validate(const transcription::Vocabulary& v) {
  if (v.hints.size() > kMaxEntriesPerKind || v.corrections.size() > kMaxEntriesPerKind ||
      v.snippets.size() > kMaxEntriesPerKind)
    return std::unexpected(limits_error());
  if (!every_text(v, valid_value) || base::json::to_text(v).size() > kMaxDocumentBytes)
    return std::unexpected(limits_error());
  return {};
}

bool reserved_id(const base::Uuid& id) {
  static constexpr std::array<std::uint8_t, 10> kBlock = {0, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0};
  return std::equal(kBlock.begin(), kBlock.end(), id.bytes.begin());
}

transcription::Result<void> validate_document(const transcription::VocabularyDocument& document) {
  if (auto checked = validate(every_entry(document)); !checked) return checked;
  if (base::json::to_text(document).size() > kMaxDocumentBytes) return std::unexpected(limits_error());
  std::unordered_set<base::Uuid> seen;
  for (const auto& id : document.ids()) {
    if (!id) continue;
    if (reserved_id(*id) || !seen.insert(*id).second)
      return std::unexpected(transcription::failure(ErrorCode::invalid_request,
                                                    "Each dictionary entry needs its own identity.", Retry::no));
  }
  return {};
}

transcription::Result<void> validate_save(const transcription::VocabularyDocument& document) {
  TRY(validate_document(document));
  if (!every_text(every_entry(document), synced)) return std::unexpected(limits_error());
  return {};
}

namespace {

// One text of an entry under its key in the document, which a refusal names.
struct Text {
  std::string_view key;
  const std::string& value;
};

std::array<Text, 1> texts_of(const transcription::HintEntry& e) { return {Text{"text", e.text}}; }
std::array<Text, 2> texts_of(const transcription::CorrectionEntry& e) {
  return {Text{"from", e.from}, Text{"to", e.to}};
}
std::array<Text, 2> texts_of(const transcription::SnippetEntry& e) {
  return {Text{"phrase", e.phrase}, Text{"text", e.text}};
}

// The stored entry that `entry`, at `at` in its list, continues; none for a new entry.
template <class E>
const E* counterpart(const std::vector<E>& stored, const E& entry, std::size_t at) {
  if (entry.id) {
    auto found = std::ranges::find(stored, entry.id, &E::id);
    return found == stored.end() ? nullptr : &*found;
  }
  return at < stored.size() && !stored[at].id ? &stored[at] : nullptr;
}

// Each text of `next` by the synced rule, unless its entry holds it unchanged in `stored`. `kind`
// is how the screen numbers the list's rows ("Word 3").
template <class E>
transcription::Result<void> added_texts_synced(const std::vector<E>& next, const std::vector<E>& stored,
                                               std::string_view kind) {
  for (std::size_t i = 0; i < next.size(); ++i) {
    const E* before = counterpart(stored, next[i], i);
    const auto now = texts_of(next[i]);
    for (std::size_t k = 0; k < now.size(); ++k) {
      if (synced(now[k].value) || (before != nullptr && texts_of(*before)[k].value == now[k].value)) continue;
      // validate_document has passed, so the text is not blank by white space alone: what the
      // synced rule refuses in it is U+FEFF, which draws as nothing.
      return std::unexpected(
          transcription::failure(ErrorCode::invalid_request,
                                 fmt::format("{} {} ({}) has only invisible characters. Type some text or delete it.",
                                             kind, i + 1, now[k].key),
                                 Retry::no));
    }
  }
  return {};
}

}  // namespace

transcription::Result<void> validate_change(const transcription::VocabularyDocument& next,
                                            const transcription::VocabularyDocument& stored) {
  TRY(added_texts_synced(next.hints, stored.hints, "Word"));
  TRY(added_texts_synced(next.corrections, stored.corrections, "Correction"));
  TRY(added_texts_synced(next.snippets, stored.snippets, "Snippet"));
  const auto bytes = portable_list_bytes(next);
  if (bytes > account_sync::wire::kMaxBackupDictionaryBytes && bytes > portable_list_bytes(stored))
    return std::unexpected(limits_error());
  return {};
}

std::size_t portable_list_bytes(const transcription::VocabularyDocument& document) {
  std::vector<account_sync::wire::ExportRecord> records;
  for (auto& [id, entry] : account_sync::portable::entries(document))
    records.push_back({id.value_or(base::Uuid{}), base::Uuid{}, account_sync::wire::Data{std::move(entry)}});
  return account_sync::wire::dictionary_list_bytes(records);
}

}  // namespace vocabulary
