// Span cleanup: the editable prose of a raw transcript goes to a text model as a list of pieces,
// every piece that comes back is checked against the piece it replaces, and the pieces are put back
// around what the personal dictionary protects and around e-mail-like words, which the model never
// sees. One doubtful output rejects the whole run; no partial result is ever returned, so the
// caller keeps the raw transcript.
//
// `prepare` and `finish` are pure (any thread); `clean` makes the one model request between them.
#pragma once

#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "apps/api/cleanup/interfaces/text_provider.h"
#include "apps/api/transcription/error.h"
#include "apps/api/transcription/vocabulary.h"
#include "apps/api/vocabulary/processing.h"

namespace cleanup::text {

// Transcripts longer than this many UTF-8 bytes are refused before any processing.
inline constexpr std::size_t kMaxTranscriptBytes = 100'000;

// What a run sends and how the answer is put back.
struct Prepared {
  struct Piece {
    bool email = false;  // an e-mail-like word, copied unchanged
    std::string text;
  };
  vocabulary::processing::ProcessedText processed;
  std::vector<std::vector<Piece>> spans;  // the pieces of each editable span, in order
  std::vector<std::string> inputs;        // what the model is asked to format, surrounding space kept
};

// Refuses an over-long transcript ("unsupported_capability"), applies the dictionary (its error is
// the result) and cuts the editable spans into pieces. With no inputs there is nothing to ask.
transcription::Result<Prepared> prepare(std::string_view transcript, const transcription::Vocabulary& vocabulary);

// Checks the model's outputs (one per input, in order) and rebuilds the transcript; the first
// failed check is the result, "invalid_provider_response", retryable.
transcription::Result<std::string> finish(const Prepared& prepared, const std::vector<std::string>& outputs);

// The whole run: `prepare`, one request to `provider` with every input (none when there are no
// inputs), `finish`. The provider's error is the result. Blocks for the request; `stop` abandons it.
transcription::Result<std::string> clean(std::string_view transcript, const transcription::Vocabulary& vocabulary,
                                         const transcription::ModelSelection& selection, TextProvider& provider,
                                         std::stop_token stop);

}  // namespace cleanup::text
