/*
 * Joins a piece onto growing text, trimming first so that the blank check always has a character
 * to read.
 */
#include "apps/api/local_stt/phrase.h"

#include "base/unicode/unicode.h"

namespace local_stt {

void append_phrase(std::string& text, std::string_view piece) {
  piece = base::unicode::trim_end(piece);
  if (piece.empty()) return;
  if (!text.empty() && !base::unicode::is_white_space(base::unicode::next(piece, 0).code)) text.push_back(' ');
  text.append(piece);
}

}  // namespace local_stt
