// Semantic versions (major.minor.patch, optional pre-release and build parts) and their order:
// major, minor and patch numerically, then the pre-release part (a version without one is higher),
// then the build part (likewise, a version without one is lower). No I/O; any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace update_security {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // dot-separated identifiers after "-"
  std::vector<std::string> build;  // dot-separated identifiers after "+"
};

// Nothing for text that is not a semantic version: a missing part, a leading zero in a number, a
// number past 64 bits, an empty identifier, a character outside [0-9A-Za-z-], or any white space.
std::optional<Version> parse_version(std::string_view text);

std::strong_ordering compare(const Version& a, const Version& b);

}  // namespace update_security
