/*
 * Holds the rules around a mode run: which profiles are acceptable, how long polishing may take,
 * which context a profile may see, and how refusals and time-outs are reported. Validation and
 * context filtering return errors that are not worth retrying, while a rejected model answer is
 * marked retryable. Apart from the model catalog and processor passed in, the functions work on
 * their arguments; `rejected` also writes its reason into the current diagnostics.
 */
#include "apps/api/cleanup/modes/processing.h"

#include <algorithm>
#include <string_view>

#include "apps/api/cleanup/modes/diagnostics_scope.h"
#include "apps/api/cleanup/modes/hedged.h"

#include "base/result.h"
#include "base/unicode/unicode.h"

namespace cleanup::modes {
namespace {

using transcription::ApiError;

using processing::invalid;

constexpr std::string_view kProfileSentence = "Mode requires a stable ID, name and valid instructions.";
constexpr std::string_view kVersionSentence = "A saved prompt version needs a stable ID, a name and instructions.";
// Counted in bytes, like the other text limits here, so accented or non-Latin text reaches it with
// fewer characters.
constexpr std::size_t kMaxInstructions = 16'384;

// 1 to 64 bytes of ASCII letters, digits and "-" (a UUID qualifies).
bool identifier(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

// Bytes from 0x80 up are refused whether `char` is signed or not: they compare either below 0x20
// or above 0x7E.
bool printable_ascii(std::string_view text) {
  for (char c : text)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Looks for a duplicate id among the earlier entries alone, so of two equal ids the later one
// fails. The caller tests each index in turn, which covers the whole list.
bool version_valid(const PromptVersion& version, const std::vector<PromptVersion>& versions, std::size_t index) {
  if (!identifier(version.id)) return false;
  for (std::size_t k = 0; k < index; ++k)
    if (versions[k].id == version.id) return false;
  if (base::unicode::blank(version.name) || version.name.size() > 80) return false;
  return !base::unicode::blank(version.instructions) && version.instructions.size() <= kMaxInstructions &&
         !has_nul(version.instructions);
}

// An absent value passes, and both bounds are allowed: for 1,000 to 30,000, a value of 30,000 is
// accepted and 30,001 refused.
bool outside(const std::optional<std::uint64_t>& value, std::uint64_t low, std::uint64_t high) {
  return value && (*value < low || *value > high);
}

}  // namespace

// Returns the first failure, so the order of the checks decides which message a profile with
// several faults gets.
transcription::Result<void> validate_profile(const ModeProfile& profile, const provider::Catalog& models) {
  const std::string profile_sentence(kProfileSentence);
  if (!identifier(profile.id) || base::unicode::blank(profile.name) || profile.name.size() > 160 ||
      profile.revision == 0 ||
      profile.instructions.size() > kMaxInstructions || has_nul(profile.instructions) ||
      (profile.shortcut &&
       (profile.shortcut->empty() || profile.shortcut->size() > 80 || !printable_ascii(*profile.shortcut))))
    return std::unexpected(invalid(profile_sentence));
  // Regular is exempt and may have blank instructions.
  if (profile.kind != ModeKind::regular && base::unicode::blank(profile.instructions))
    return std::unexpected(invalid("Super and Command modes require processing instructions."));
  if (profile.text_model) TRY(models.assignable(*profile.text_model));
  // The fallback must pass the same catalog check as the main model, and may be neither local nor
  // equal to it. With no main model set, the comparison is skipped.
  if (profile.fallback_model) {
    TRY(models.assignable(*profile.fallback_model));
    if (profile.fallback_model->provider == transcription::ProviderId::local)
      return std::unexpected(invalid(
          "Choose a cloud model as the fallback; a local model cannot answer while another request is running."));
    if (profile.text_model && *profile.text_model == *profile.fallback_model)
      return std::unexpected(invalid("Choose a different model as the fallback."));
  }
  if (outside(profile.polish_timeout_ms, 1'000, 30'000))
    return std::unexpected(invalid("The polishing wait must be between 1 and 30 seconds."));
  // Tested before the loop, which keeps the pairwise id comparison to ten entries.
  if (profile.prompt_versions.size() > 10)
    return std::unexpected(invalid("A mode keeps at most 10 saved prompt versions."));
  for (std::size_t i = 0; i < profile.prompt_versions.size(); ++i)
    if (!version_valid(profile.prompt_versions[i], profile.prompt_versions, i))
      return std::unexpected(invalid(std::string(kVersionSentence)));
  // Checked after the versions, not beside the polishing wait: callers see the version error first.
  if (outside(profile.fallback_after_ms, 250, 15'000))
    return std::unexpected(invalid("The fallback wait must be between 0.25 and 15 seconds."));
  return {};
}

}  // namespace cleanup::modes

namespace cleanup::modes::processing {

using transcription::ApiError;
using transcription::ErrorCode;
using transcription::Retry;

ApiError invalid(std::string message) { return transcription::failure(ErrorCode::invalid_request, std::move(message), Retry::no); }

ApiError rejected(std::string_view reason) {
  // The exact reason goes into the diagnostics alone; the caller gets one fixed sentence whatever
  // the cause.
  diagnostics::update([&](diagnostics::Diagnostics& d) { d.rejection = std::string(reason); });
  return transcription::failure(
      ErrorCode::invalid_provider_response,
      "The text model returned invalid segments or removed an input language. Original text and protected values are retained.",
      Retry::yes);
}

// Each step can raise the limit but never lower it, so a configured fallback has at least two
// seconds left after it is due to start. With nothing set the result starts at 3,000 ms; a
// fallback model with the default 1,500 ms delay makes it 3,500. A polishing wait of 1,000 with a
// fallback delay of 15,000 gives 17,000.
std::chrono::milliseconds polish_timeout(const ModeProfile& profile, Processor& processor) {
  using std::chrono::milliseconds;
  milliseconds base(profile.polish_timeout_ms.value_or(3'000));
  if (profile.fallback_model)
    base = std::max(base, milliseconds(profile.fallback_after_ms.value_or(1'500)) + std::chrono::seconds(2));
  // The wait worked out from the profile and processor gets the same two-second margin, even if
  // the profile names no fallback model.
  if (auto wait = fallback_wait(profile, processor)) base = std::max(base, wait->wait + milliseconds(2'000));
  return base;
}

// Needs `processing_ms` to be set already, as the elapsed times derive from it. Finished attempts
// keep their state; those already marked timed out get their elapsed time worked out again.
void timed_out(diagnostics::Diagnostics& record) {
  for (auto& attempt : record.model_attempts) {
    if (attempt.state != diagnostics::state::pending && attempt.state != diagnostics::state::timed_out) continue;
    attempt.state = std::string(diagnostics::state::timed_out);
    // With 3,500 ms in total, an attempt started after 1,500 gets 2,000. A start at or past the
    // total gives 0 instead of going below zero.
    attempt.elapsed_ms =
        record.processing_ms > attempt.started_after_ms ? record.processing_ms - attempt.started_after_ms : 0;
    attempt.error = ErrorCode::provider_timeout;
  }
}

transcription::Result<ContextSnapshot> permitted_context(const ModeProfile& profile, const ContextSnapshot& context) {
  // Returns before the size check, so a Regular profile drops even an oversized context without an
  // error.
  if (profile.kind == ModeKind::regular) return ContextSnapshot{};
  // Summed in 64 bits over the unfiltered context, so three huge fields cannot wrap around.
  const std::uint64_t total = std::uint64_t{context.application.size()} + context.selected_text.size() +
                              context.clipboard.size();
  // Fields the profile switches off still count: 60,000 bytes of clipboard and 6,000 of selected
  // text are refused even when the clipboard would be dropped. Exactly 65,536 bytes pass.
  if (total > 65'536) return std::unexpected(invalid("Context exceeds 64 KiB. Select a smaller passage."));
  ContextSnapshot kept;
  if (profile.context.application) kept.application = context.application;
  if (profile.context.selected_text) kept.selected_text = context.selected_text;
  if (profile.context.clipboard) kept.clipboard = context.clipboard;
  // Tests the kept text, not the supplied one, so a Command profile with `selected_text` switched
  // off fails here whatever was selected.
  if (profile.kind == ModeKind::command && base::unicode::blank(kept.selected_text))
    return std::unexpected(invalid("Command mode needs explicitly selected target text."));
  return kept;
}

}  // namespace cleanup::modes::processing
