// The polish rejection: whether a text model's light rewrite of a dictated span (English or
// Hebrew) may replace it. Punctuation, case, fillers, repeats, spoken punctuation and
// self-corrections may change; numbers, dates, amounts, negations, the language, the speaker and
// the subject may not. The answer is no reason (accepted) or one reason word, tested in this order:
// "empty", "script", "length", "anchors", "negation", "cues", "grounding", "speaker".
//
// Everything works on the token model (tokens.h). The named steps are exposed for the callers
// that reuse them and for their tests. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/api/cleanup/modes/style/formatting.h"
#include "apps/api/cleanup/modes/style/polish_check.h"
#include "apps/api/cleanup/validation/tokens.h"
#include "apps/api/transcription/error.h"

namespace cleanup::validation::polish {

using Formatting = modes::style::Formatting;
using PolishCheck = modes::style::PolishCheck;
using List = std::vector<std::string>;

// The reason `output` may not replace `source`, or none. Never fails. The reason texts are static.
std::optional<std::string_view> rejection(std::string_view source, std::string_view output,
                                          const Formatting& formatting, PolishCheck check);

// Word lists. `word` is a word token's text without its "w:" tag.
bool protected_word(std::string_view word, bool broad);  // numbers, amounts, days; broad adds negations and hedges
bool negation(std::string_view word);
// The lemma a scope or grounding compares: a word without its tag, other tokens whole; forms of
// "be", "do", "have" folded, and a final "ing", "ed" or "s" cut from longer ASCII words.
std::string scope_word(std::string_view token);
bool correctable(std::string_view token);  // a number or an English weekday
// Token `index` is a sentence-opening "no" used as an interjection ("No, I meant...").
bool interjection(const Tokens& tokens, std::size_t index);

// The list steps that turn a text's tokens into the list the checks compare.
List without_interjections(const Tokens& tokens);
List without_list_markers(const Tokens& tokens, bool lists, bool strict);
List expand_contractions(const List& list);
List without_self_corrections(const List& list);
List without_pronoun_one(const List& list);
List collapse_repeats(const List& list);
List normalize(const List& list, bool strict);
List compared_source(const Tokens& source, const Formatting& formatting, bool strict);
List compared_target(const Tokens& output, const Formatting& formatting, bool strict);
// The tokens of a compared list that must survive the rewrite, in order.
List anchors(const List& list, bool strict, bool remove_fillers);

bool negations_kept(const List& source, const List& target);
bool negations_kept_strictly(const List& source, const List& target);
bool cues_preserved(const Tokens& source, const Tokens& output, bool spoken_punctuation);

}  // namespace cleanup::validation::polish

namespace cleanup::validation {

// `polish::rejection` under the name the mode run calls.
std::optional<std::string_view> polish_rejection(std::string_view source, std::string_view output,
                                                 const polish::Formatting& formatting, polish::PolishCheck check);

// Success when the rewrite is accepted; otherwise `invalid_provider_response`, retryable, with a
// sentence for the user (the reason word stays in the diagnostics, not in the error).
std::expected<void, transcription::ApiError> validate_polish(std::string_view source, std::string_view output,
                                                             const polish::Formatting& formatting,
                                                             polish::PolishCheck check);

}  // namespace cleanup::validation
