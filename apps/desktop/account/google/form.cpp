/*
 * Converts between key/value pairs and form text, and between bytes and unpadded base64url. Both
 * base64url functions lean on the standard base64 codec and translate the two differing characters
 * and the padding around it.
 */
#include "apps/desktop/account/google/form.h"

#include "base/base64.h"
#include "base/percent.h"

namespace account::google {
namespace {

void append_encoded(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 0x7f: 0xC3 becomes "%C3".
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '*') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
}

std::string decode_component(std::string_view text) {
  std::string plus(text);
  // Plus signs are replaced before percent-decoding, so an encoded plus survives: "a%2Bb+c" gives
  // "a+b c".
  for (char& c : plus)
    if (c == '+') c = ' ';
  return base::percent_decode(plus);
}

}  // namespace

std::string form_encode(const FormPairs& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    if (!out.empty()) out.push_back('&');
    append_encoded(out, key);
    out.push_back('=');
    append_encoded(out, value);
  }
  return out;
}

// Order and repeated keys are kept: "a=1&&b&c=x=y" gives (a, 1), (b, empty) and (c, x=y).
FormPairs form_decode(std::string_view text) {
  FormPairs out;
  while (!text.empty()) {
    const auto amp = text.find('&');
    const std::string_view piece = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
    if (piece.empty()) continue;
    const auto eq = piece.find('=');
    if (eq == std::string_view::npos)
      out.emplace_back(decode_component(piece), std::string());
    else
      out.emplace_back(decode_component(piece.substr(0, eq)), decode_component(piece.substr(eq + 1)));
  }
  return out;
}

std::string base64url_encode(std::span<const std::uint8_t> bytes) {
  std::string text = base::base64_encode(bytes);
  while (!text.empty() && text.back() == '=') text.pop_back();
  for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return text;
}

std::optional<std::string> base64url_decode(std::string_view text) {
  if (text.size() % 4 == 1) return std::nullopt;
  std::string standard;
  standard.reserve(text.size() + 3);
  for (char c : text) {
    // The standard decoder's own alphabet has these characters, so they must be refused before the
    // translation hides the difference.
    if (c == '+' || c == '/' || c == '=') return std::nullopt;
    standard.push_back(c == '-' ? '+' : c == '_' ? '/' : c);
  }
  while (standard.size() % 4 != 0) standard.push_back('=');
  return base::base64_decode(standard);
}

}  // namespace account::google
