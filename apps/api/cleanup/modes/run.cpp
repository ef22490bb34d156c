// The run of a mode over one attempt (declared in processing.h).
#include <string>

#include "apps/api/cleanup/failure/failure.h"
#include "apps/api/cleanup/modes/hedged.h"
#include "apps/api/cleanup/modes/processing.h"
#include "apps/api/cleanup/modes/prompts.h"
#include "base/result.h"
#include "base/unicode/unicode.h"

namespace cleanup::modes::processing {

namespace {
// The limit is inclusive and counts bytes, not characters: 100,000 bytes pass, 100,001 do not, and
// a two-byte letter such as é counts twice.
constexpr std::size_t kMaxInputBytes = 100'000;
}  // namespace

// The early exits are ordered so that a run needing no model cannot fail for lack of one. Blank
// text succeeds with an empty string, and Regular returns its corrected text before the size and
// model checks are reached.
transcription::Result<std::string> run(const ProcessingAttempt& attempt, const transcription::Vocabulary& vocabulary,
                                       Processor& processor, std::optional<speculative::TakenDraft> draft,
                                       base::Clock& clock, std::stop_token stop) {
  using vocabulary::processing::Editable;
  using vocabulary::processing::ProcessedText;
  if (base::unicode::blank(attempt.raw_text)) return std::string();
  const ProcessedText processed = TRY(vocabulary::processing::process(attempt.raw_text, vocabulary));
  const ModeProfile& profile = attempt.profile;
  if (profile.kind == ModeKind::regular) return ProcessedText::join(processed.segments, {});

  if (attempt.raw_text.size() > kMaxInputBytes)
    return std::unexpected(
        invalid("This processing request supports up to 100,000 UTF-8 bytes. The complete original is retained."));
  // Either model is enough: with only a fallback set, the fallback becomes the first choice below.
  if (!profile.text_model && !profile.fallback_model)
    return std::unexpected(cleanup::failure(
        transcription::ErrorCode::provider_unavailable,
        "Choose a text-processing model for this mode. The original transcript remains available.",
        transcription::Retry::no));
  const transcription::ModelSelection first = profile.text_model ? *profile.text_model : *profile.fallback_model;
  const ContextSnapshot& context = attempt.request.context;

  std::string instructions;
  std::string input;
  Accept accept;
  if (profile.kind == ModeKind::super) {
    std::vector<std::string> spans;
    for (const auto& segment : processed.segments)
      if (const auto* e = std::get_if<Editable>(&segment); e && worth_sending(e->text)) spans.push_back(e->text);
    // Text made up only of protected spans and punctuation has nothing to polish, so the joined
    // segments are the answer and no request is made.
    if (spans.empty()) return ProcessedText::join(processed.segments, {});
    instructions = super_instructions(profile);
    input = super_input(context, spans);
    // The check holds references to processed and profile, so it must not be called after this
    // function returns. It does not touch spans, which ends with this block.
    accept = [&](std::string_view reply) { return check_super_reply(reply, processed, profile); };
  } else {
    instructions = command_instructions(profile);
    // Command sends the whole dictation as one string with corrections already applied, so its
    // reply check needs no segments.
    input = command_input(context, ProcessedText::join(processed.segments, {}));
    accept = check_command_reply;
  }
  return generate_hedged(processor,
                         HedgeRequest{.profile = profile,
                                      .first = first,
                                      .instructions = instructions,
                                      .input = input,
                                      .accept = std::move(accept),
                                      .draft = std::move(draft)},
                         clock, stop);
}

}  // namespace cleanup::modes::processing
