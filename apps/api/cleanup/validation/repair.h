// Sentence repair: when the polish rejection refuses a rewritten span, keep the model's version of
// each group of sentences that passes the check on its own and put the original sentences back for
// the rest, so one bad sentence does not throw away the whole rewrite. Source and output sentences
// are aligned by shared tokens (groups of one to three sentences a side); the mixed text is used
// only when it passes the check as a whole. At most 256 sentences a side. Pure; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/api/cleanup/validation/polish.h"

namespace cleanup::validation::repair {

// A sentence as the byte range [begin, end) of its text; the white space after it belongs to it.
struct Range {
  std::size_t begin = 0;
  std::size_t end = 0;
  friend bool operator==(const Range&, const Range&) = default;
};

// The sentences of `text`, contiguous and covering it; none for an empty text. A sentence ends
// after ".", "?", "!" or "…" followed by white space, or after a line feed, and takes the white
// space that follows; a piece without a letter or number ("!!") joins the sentence before it.
std::vector<Range> sentences(std::string_view text);

struct Repaired {
  std::string text;
  std::size_t kept = 0;  // source sentences put back
  friend bool operator==(const Repaired&, const Repaired&) = default;
};

// The mixed text, or none when no group of the model's could be used, none had to be put back,
// either side has more than 256 sentences, or the mixed text still fails the check.
std::optional<Repaired> repair(std::string_view source, std::string_view output, const polish::Formatting& formatting,
                               polish::PolishCheck check);

}  // namespace cleanup::validation::repair
