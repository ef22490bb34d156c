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

}  // namespace

transcription::Result<void> validate(const transcription::Vocabulary& v) {
  if (v.hints.size() > kMaxEntriesPerKind || v.corrections.size() > kMaxEntriesPerKind ||
      v.snippets.size() > kMaxEntriesPerKind)
    return std::unexpected(limits_error());
  bool ok = std::ranges::all_of(v.hints, valid_value);
  for (const auto& c : v.corrections) ok = ok && valid_value(c.from) && valid_value(c.to);
  for (const auto& s : v.snippets) ok = ok && valid_value(s.phrase) && valid_value(s.text);
  if (!ok || base::json::to_text(v).size() > kMaxDocumentBytes) return std::unexpected(limits_error());
  return {};
}

bool reserved_id(const base::Uuid& id) {
  static constexpr std::array<std::uint8_t, 10> kBlock = {0, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0};
  return std::equal(kBlock.begin(), kBlock.end(), id.bytes.begin());
}

transcription::Result<void> validate_document(const transcription::VocabularyDocument& document) {
  auto all = document;
  for (auto& h : all.hints) h.enabled = true;
  for (auto& c : all.corrections) c.enabled = true;
  for (auto& s : all.snippets) s.enabled = true;
  if (auto checked = validate(all.active()); !checked) return checked;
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
  const auto text = [](const std::string& t) { return account_sync::wire::dictionary_text(t); };
  bool ok = std::ranges::all_of(document.hints, [&](const auto& h) { return text(h.text); });
  for (const auto& c : document.corrections) ok = ok && text(c.from) && text(c.to);
  for (const auto& s : document.snippets) ok = ok && text(s.phrase) && text(s.text);
  if (!ok) return std::unexpected(limits_error());
  return {};
}

}  // namespace vocabulary
