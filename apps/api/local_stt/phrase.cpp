#include "apps/api/local_stt/phrase.h"

#include "base/unicode/unicode.h"

namespace local_stt {

void append_phrase(std::string& transcript, std::string_view phrase) {
  const auto kept = base::unicode::trim_end(phrase);
  if (base::unicode::blank(kept)) return;
  if (!transcript.empty() && !base::unicode::is_white_space(base::unicode::next(kept, 0).code)) transcript += ' ';
  transcript += kept;
}

}  // namespace local_stt
