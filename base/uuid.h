// UUIDs: parsed from the 32-digit, hyphenated, braced and URN text forms (hex digits in either case),
// always written as 36 lower-case characters with hyphens. Version 4 values come from getrandom(2).
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // Accepts "0123...ef" (32), "01234567-89ab-cdef-0123-456789abcdef" (36), the same in braces (38)
  // and behind "urn:uuid:" (45). Nothing else.
  static std::optional<Uuid> parse(std::string_view text);
  // A fresh random version-4 (RFC 9562 variant) UUID. Blocks only if the kernel's pool is not ready.
  static Uuid v4();

  std::string to_string() const;

  friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

}  // namespace base

template <>
struct std::hash<base::Uuid> {
  std::size_t operator()(const base::Uuid& u) const noexcept;
};
