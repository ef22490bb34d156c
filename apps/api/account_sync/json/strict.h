// The strict readers of synchronised data. Everything the sync engine takes in from outside the
// process (records, settings, consents, outbox operations, portable files) is read through them:
// a repeated member name at any depth, a missing or undeclared member, a member of the wrong type,
// an integer a double cannot hold exactly and a UUID in any but the canonical lower-case form are
// refused with a short snake_case code, never a sentence. Thin over base/json, which does the
// parsing and the byte-stable writing. Pure; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json/document.h"
#include "base/uuid.h"

namespace account_sync::json {

using Value = base::json::Value;

// A failure code: a static lower snake_case text ("malformed_json", "unexpected_fields", ...).
struct Code {
  std::string_view text;
  friend bool operator==(const Code&, const Code&) = default;
};

template <class T>
using Read = std::expected<T, Code>;

// The one way to fail with a code: `return json::fail("not_a_string");`.
inline std::unexpected<Code> fail(std::string_view code) { return std::unexpected(Code{code}); }

// The largest safe integer, 2^53 - 1.
inline constexpr std::uint64_t kMaxSafeInteger = (std::uint64_t{1} << 53) - 1;

// Exactly one JSON value and nothing after it but whitespace; a repeated member name at any
// depth, a byte order mark, more than 127 nested levels and invalid UTF-8 refuse the text.
// "-0", fractions, exponents and integers out of the 64-bit ranges are doubles.
// Code: "malformed_json".
[[nodiscard]] Read<Value> parse(std::string_view text);

// The compact form: no whitespace, members in ascending byte order, only the escapes JSON needs,
// doubles in their shortest form. Sizes are measured on it.
std::string compact(const Value& value);
// compact(value).size() without building the text.
std::size_t compact_size(const Value& value);
// The pretty form people may read and diff: members in ascending byte order, one member or array
// element per line, two spaces per level, ": " after a name, "[]" and "{}" when empty, scalars as
// in the compact form, and no line break after the last bracket.
std::string pretty(const Value& value);

// The value is an object whose member names are exactly `declared`.
// Codes: "not_an_object", "unexpected_fields".
[[nodiscard]] Read<void> object(const Value& value, std::initializer_list<std::string_view> declared);
[[nodiscard]] Read<void> object(const Value& value, std::span<const std::string_view> declared);

// Member readers: the member must be present (the decoder settled the member set first).
[[nodiscard]] Read<std::string_view> string(const Value& object, std::string_view name);  // "not_a_string"
[[nodiscard]] Read<bool> boolean(const Value& object, std::string_view name);             // "not_a_boolean"
[[nodiscard]] Read<std::uint64_t> uint(const Value& object, std::string_view name);       // "not_a_safe_integer"
[[nodiscard]] Read<std::uint64_t> positive(const Value& object, std::string_view name);   // + "not_positive"
[[nodiscard]] Read<base::Uuid> uuid(const Value& object, std::string_view name);  // "not_a_string", "invalid_uuid"
[[nodiscard]] Read<void> literal(const Value& object, std::string_view name,
                                 std::string_view expected);  // "not_a_string", "unexpected_value"

// A JSON integer that is not negative, as an unsigned value; nothing for any other value.
std::optional<std::uint64_t> unsigned_value(const Value& value);
// The same check as uint() on a value instead of a member.
bool is_safe_integer(const Value& value);
// Whether `text` is a UUID in the 36-character lower-case hyphenated form.
bool canonical_uuid(std::string_view text);

// A plain lookup that tolerates absence (for discriminating members): the member, or null when the
// value is not an object or has no such member.
const Value* find(const Value& value, std::string_view name);

}  // namespace account_sync::json
