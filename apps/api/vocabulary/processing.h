// Applying the personal dictionary to a finished transcript: the spoken forms of snippets and
// corrections are found and replaced by their written forms, and the transcript is cut into
// editable spans (the user's own words, which a text model may polish) and protected spans
// (dictionary output, which reaches the user exactly as stored). Hints are not applied here; they
// only guide the speech providers. Pure functions, no I/O; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/api/transcription/error.h"
#include "apps/api/transcription/vocabulary.h"

namespace vocabulary::processing {

// Text taken from the transcript between matches, or a separator between snippet expansions.
struct Editable {
  std::string text;
  friend bool operator==(const Editable&, const Editable&) = default;
};
// The written form of a correction or the text of a snippet, verbatim from the dictionary.
struct Protected {
  std::string text;
  friend bool operator==(const Protected&, const Protected&) = default;
};
using TextSegment = std::variant<Editable, Protected>;

const std::string& text_of(const TextSegment& segment);

struct ProcessedText {
  std::string input;                  // the transcript as given to `process`
  std::vector<TextSegment> segments;  // concatenated, the processed transcript

  // The processed transcript as one string (join over the segments' own texts).
  std::string text() const;
  // The editable segments' texts, in order: what a text model is asked to polish.
  std::vector<std::string> cleanup_inputs() const;
  // The cleaned strings (one per editable segment, in order) put back between the protected ones;
  // another count is "invalid_provider_response" and nothing is joined.
  transcription::Result<std::string> restore_cleaned(const std::vector<std::string>& cleaned) const;

  // Concatenates one string per segment, in order. When some segment is protected and no editable
  // segment's own text holds a letter or digit, an editable first and an editable last segment are
  // left out, so a dictation of snippet phrases and punctuation gives exactly the expansions. A
  // segment without a string (a shorter list) contributes its own text.
  static std::string join(const std::vector<TextSegment>& segments, const std::vector<std::string>& strings);
};

// Validates the dictionary (its limits error ends the call) and processes `transcript`: snippets
// are tried before corrections, longer spoken forms first; a match begins and ends at word
// boundaries; corrections match exactly, snippet phrases ignoring case, with white space in the
// phrase matching any run of white space, commas and hyphens (also none). Consecutive snippet
// expansions that are words and were separated by a dictated comma are joined with one space.
// Never fails on the transcript itself.
transcription::Result<ProcessedText> process(std::string_view transcript, const transcription::Vocabulary& vocabulary);

// Appends a run of snippet expansions with the separators between them (none for expansions that
// followed each other directly) to `out`.
void snippet_run(const std::vector<std::string>& texts, const std::vector<std::optional<std::string>>& separators,
                 std::vector<TextSegment>& out);

}  // namespace vocabulary::processing
