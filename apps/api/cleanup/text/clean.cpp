/*
 * Splits a transcript into pieces, has the prose ones formatted, and joins everything again in the
 * original order. Control runs from `prepare` through at most one provider request to `finish`,
 * and the `Prepared` value carries all the state between them. No index links an output to its
 * piece: both halves ask `sent` the same question in the same order, so the n-th output belongs to
 * the n-th sent piece. Changing that predicate or either loop's order for one half alone would put
 * text in the wrong place.
 */
#include "apps/api/cleanup/text/clean.h"

#include <variant>

#include "apps/api/cleanup/failure/failure.h"
#include "apps/api/cleanup/text/email_parts.h"
#include "apps/api/cleanup/validation/preserves.h"
#include "base/result.h"
#include "base/unicode/unicode.h"

namespace cleanup::text {
namespace {

using transcription::ErrorCode;
using transcription::Retry;

transcription::ApiError rejected(std::string message) {
  return cleanup::failure(ErrorCode::invalid_provider_response, std::move(message), Retry::yes);
}

// Whitespace-only pieces are neither sent nor replaced: there is nothing in them to format.
bool sent(const Prepared::Piece& piece) { return !piece.email && !base::unicode::blank(piece.text); }

}  // namespace

transcription::Result<Prepared> prepare(std::string_view transcript, const transcription::Vocabulary& vocabulary) {
  if (transcript.size() > kMaxTranscriptBytes)
    return std::unexpected(cleanup::failure(ErrorCode::unsupported_capability,
                                   "Cleanup supports at most 100,000 UTF-8 text bytes per request. The complete "
                                   "original transcript is retained.",
                                   Retry::no));
  Prepared prepared{TRY(vocabulary::processing::process(transcript, vocabulary)), {}, {}};
  for (const auto& segment : prepared.processed.segments) {
    const auto* editable = std::get_if<vocabulary::processing::Editable>(&segment);
    if (!editable) continue;
    // Added even when the segment yields no pieces or nothing to send, so that `finish` hands
    // `restore_cleaned` one string per editable segment.
    auto& pieces = prepared.spans.emplace_back();
    for (auto [email, text] : email_parts(editable->text)) {
      pieces.push_back({email, std::string(text)});
      if (sent(pieces.back())) prepared.inputs.emplace_back(text);
    }
  }
  return prepared;
}

transcription::Result<std::string> finish(const Prepared& prepared, const std::vector<std::string>& outputs) {
  // Must come first: the rebuild below reads `outputs[next++]` with no bounds check of its own.
  if (outputs.size() != prepared.inputs.size())
    return std::unexpected(rejected("Cleanup omitted or added text spans. The original transcript is available."));
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const auto& input = prepared.inputs[i];
    const auto& output = outputs[i];
    // Counts raw bytes, padding included: a 10-byte input allows 3 * 10 + 128 = 158. The constant
    // gives very short inputs room, and oversized answers never reach the comparison below.
    if (output.size() > 3 * input.size() + 128)
      return std::unexpected(rejected(
          "Cleanup returned excessive output. Its output was rejected; the original transcript is available."));
    // Only punctuation, spacing and case may change: no spoken-punctuation or filler allowances.
    if (!validation::preserves(input, output, false, false))
      return std::unexpected(rejected(
          "Cleanup changed protected content or could not be validated. Its output was rejected; the original "
          "text is available."));
  }
  std::vector<std::string> rebuilt;
  rebuilt.reserve(prepared.spans.size());
  std::size_t next = 0;
  for (const auto& pieces : prepared.spans) {
    std::string& span = rebuilt.emplace_back();
    for (const auto& piece : pieces) {
      if (!sent(piece)) {
        span += piece.text;
        continue;
      }
      // The piece keeps its own surrounding whitespace whatever the model did with it.
      const std::string_view own = piece.text;
      const std::string_view core = base::unicode::trim(own);
      // The subtraction needs `trim` to return a view into `own`. For "\tso it works" the core
      // starts at offset 1, so `lead` is 1 and the tab is copied before the output.
      const auto lead = static_cast<std::size_t>(core.data() - own.data());
      span += own.substr(0, lead);
      span += base::unicode::trim(outputs[next++]);
      span += own.substr(lead + core.size());
    }
  }
  return prepared.processed.restore_cleaned(rebuilt);
}

transcription::Result<std::string> clean(std::string_view transcript, const transcription::Vocabulary& vocabulary,
                                         const transcription::ModelSelection& selection, TextProvider& provider,
                                         std::stop_token stop) {
  auto prepared = TRY(prepare(transcript, vocabulary));
  std::vector<std::string> outputs;
  // When the request is skipped, `outputs` stays empty and matches the empty `inputs`, so `finish`
  // passes its count check and only reassembles.
  if (!prepared.inputs.empty()) outputs = TRY(provider.clean(selection, prepared.inputs, stop));
  return finish(prepared, outputs);
}

}  // namespace cleanup::text
