#include "apps/api/vocabulary/validate.h"

#include <algorithm>
#include <unordered_set>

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
  const auto synced = [](const std::string& t) { return account_sync::wire::dictionary_text(t); };
  if (!every_text(every_entry(document), synced)) return std::unexpected(limits_error());
  return {};
}

}  // namespace vocabulary
