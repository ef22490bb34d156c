/*
 * Turns version text into a Version and ranks two of them. parse_version peels the text from the
 * right: the build part after "+", then the pre-release part after "-", then three dotted numbers,
 * and a flaw in any piece yields nothing for the whole text. compare walks the same fields in
 * order of weight and stops at the first difference, leaving both identifier lists to one shared
 * helper.
 */
#include "apps/desktop/updates/security/version.h"

#include <charconv>

namespace update_security {
namespace {

bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::optional<std::uint64_t> number(std::string_view s) {
  // A lone "0" passes, while "01" and empty text do not.
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Digits alone can still overflow: 18446744073709551616 is one past the 64-bit maximum, so
  // from_chars reports an error and the number is refused.
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<std::vector<std::string>> identifiers(std::string_view s, bool numeric_without_leading_zero) {
  std::vector<std::string> out;
  while (true) {
    auto dot = s.find('.');
    auto id = s.substr(0, dot);
    // Catches empty text as well as a leading, doubled or trailing dot: "beta..1" yields "beta",
    // then an empty identifier.
    if (id.empty()) return std::nullopt;
    for (char c : id)
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return std::nullopt;
    // The flag is set for pre-release lists and clear for build lists, so "-01" is refused but
    // "+007" is kept. "0" and "01a" pass either way.
    if (numeric_without_leading_zero && is_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
    out.emplace_back(id);
    if (dot == std::string_view::npos) return out;
    s.remove_prefix(dot + 1);
  }
}

// Identifier lists as semver orders pre-release identifiers: numeric ones numerically and below
// alphanumeric ones, those in ASCII order, and a list that is a prefix of another is lower.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool an = is_digits(a[i]), bn = is_digits(b[i]);
    if (an && bn) {
      // Build identifiers may carry leading zeros; compare by value first, then by text.
      auto strip = [](const std::string& s) { return std::string_view(s).substr(std::min(s.find_first_not_of('0'), s.size())); };
      // With the zeros gone, a longer digit string is the larger number, so values of any length
      // compare without conversion or overflow: "007" becomes "7" and ranks below "10". All zeros
      // become empty text, the lowest value.
      auto x = strip(a[i]), y = strip(b[i]);
      if (auto c = x.size() <=> y.size(); c != 0) return c;
      if (auto c = x <=> y; c != 0) return c;
      if (auto c = a[i] <=> b[i]; c != 0) return c;
    } else if (an != bn) {
      return an ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = a[i] <=> b[i]; c != 0) {
      return c;
    }
  }
  return a.size() <=> b.size();
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  Version v;
  // The build part must come off first because it may itself contain "-": in "1.4.0+a-b" the dash
  // does not start a pre-release.
  auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    auto build = identifiers(text.substr(plus + 1), false);
    if (!build) return std::nullopt;
    v.build = std::move(*build);
    text = text.substr(0, plus);
  }
  auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    auto pre = identifiers(text.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    v.pre = std::move(*pre);
    text = text.substr(0, dash);
  }
  auto first = text.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  auto second = text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto major = number(text.substr(0, first));
  auto minor = number(text.substr(first + 1, second - first - 1));
  auto patch = number(text.substr(second + 1));
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::strong_ordering compare(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release is higher than any of its pre-releases.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto c = compare_identifiers(a.pre, b.pre); c != 0) return c;
  if (a.build.empty() != b.build.empty()) return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  return compare_identifiers(a.build, b.build);
}

}  // namespace update_security
