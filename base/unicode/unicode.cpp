#include "base/unicode/unicode.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace base::unicode {
namespace {

// Calls `visit(code, begin, end)` for each character; stops early when it returns false.
template <typename Visit>
bool each(std::string_view text, Visit visit) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t length = text.size();
  std::size_t i = 0;
  while (i < length) {
    const std::size_t begin = i;
    UChar32 c;
    // U8_NEXT takes int32_t offsets; a window from the current position keeps texts beyond 2 GiB
    // safe, and a character is at most four bytes long.
    const auto window = static_cast<std::int32_t>(std::min<std::size_t>(length - begin, 4));
    std::int32_t step = 0;
    U8_NEXT(bytes + begin, step, window, c);
    i = begin + static_cast<std::size_t>(step);
    if (!visit(c < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(c), begin, i)) return false;
  }
  return true;
}

}  // namespace

Char next(std::string_view text, std::size_t at) {
  Char out{};
  each(text.substr(0, std::min(text.size(), at + 4)).substr(at), [&](char32_t c, std::size_t begin, std::size_t end) {
    out = {c, at + begin, at + end};
    return false;
  });
  return out;
}

std::vector<Char> decode(std::string_view text) {
  std::vector<Char> out;
  out.reserve(text.size());
  each(text, [&](char32_t c, std::size_t begin, std::size_t end) {
    out.push_back({c, begin, end});
    return true;
  });
  return out;
}

bool is_white_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool is_alphabetic(char32_t c) {
  // Most text the product sees is ASCII; a property lookup per letter shows in long transcripts.
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t c) {
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool blank(std::string_view text) {
  return each(text, [](char32_t c, std::size_t, std::size_t) { return is_white_space(c); });
}

std::string_view trim_end(std::string_view text) {
  std::size_t keep = 0;
  each(text, [&](char32_t c, std::size_t, std::size_t end) {
    if (!is_white_space(c)) keep = end;
    return true;
  });
  return text.substr(0, keep);
}

std::string_view trim(std::string_view text) {
  std::size_t start = text.size();
  each(text, [&](char32_t c, std::size_t begin, std::size_t) {
    if (is_white_space(c)) return true;
    start = begin;
    return false;
  });
  return trim_end(text.substr(start));
}

namespace {

template <bool kLower>
std::string map_case(std::string_view text) {
  bool ascii = true;
  for (char ch : text) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
  std::string out;
  if (ascii) {
    // Most dictated words and shortcut texts are ASCII; their case needs no trip through ICU.
    out.reserve(text.size());
    for (char ch : text) {
      if (kLower) out.push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch);
      else out.push_back(ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch);
    }
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::StringByteSink<std::string> sink(&out, static_cast<std::int32_t>(text.size()));
  const icu::StringPiece piece(text.data(), static_cast<std::int32_t>(text.size()));
  if (kLower) icu::CaseMap::utf8ToLower("", 0, piece, sink, nullptr, status);
  else icu::CaseMap::utf8ToUpper("", 0, piece, sink, nullptr, status);
  // ICU fails only on texts beyond 2 GiB or allocation failure; the text as it is beats nothing.
  if (U_FAILURE(status)) return std::string(text);
  return out;
}

}  // namespace

std::string to_lower(std::string_view text) { return map_case<true>(text); }
std::string to_upper(std::string_view text) { return map_case<false>(text); }

}  // namespace base::unicode
