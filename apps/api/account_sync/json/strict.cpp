/*
 * Converts JSON text to an owned value tree, writes such a tree back out, and reads checked
 * members from it. parse() has base/json build a document, and to_value() copies that into a
 * Value. On the way out, compact_size() predicts the length of compact() by walking the same tree,
 * so its byte counts have to follow the writer's format exactly. The typed readers all look
 * members up through find() and return either the value or a failure code. Nothing is kept between
 * calls.
 */
#include "apps/api/account_sync/json/strict.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/json/writer.h"

namespace account_sync::json {

namespace {

// Recurses once per nesting level, which the parser's depth limit keeps bounded. Strings and names
// are copied, so the result stays valid after parse() drops the document.
Value to_value(const base::json::Document& doc, base::json::Document::NodeId n) {
  using base::json::Kind;
  switch (doc.kind(n)) {
    case Kind::null:
      return Value(nullptr);
    case Kind::boolean:
      return Value(doc.boolean(n));
    case Kind::negative:
      // base/json keeps "-0" as an integer token; here minus zero is a double, never an integer.
      if (doc.negative(n) == 0) return Value(-0.0);
      return Value(doc.negative(n));
    case Kind::unsigned_int:
      return Value(doc.unsigned_int(n));
    case Kind::floating:
      return Value(doc.floating(n));
    case Kind::string:
      return Value(std::string(doc.string(n)));
    case Kind::array: {
      Value out = Value::array();
      for (std::uint32_t i = 0; i < doc.size(n); ++i) out.push_back(to_value(doc, doc.element(n, i)));
      return out;
    }
    case Kind::object: {
      Value out = Value::object();
      // emplace() would silently keep the first of two equal names, so this relies on the parser
      // having refused repeats.
      for (std::uint32_t i = 0; i < doc.size(n); ++i)
        out.emplace(std::string(doc.key(n, i)), to_value(doc, doc.element(n, i)));
      return out;
    }
  }
  return Value(nullptr);
}

// The size of a string in quotes after escaping. For example a, a line feed and byte 0x01 give 2 +
// 1 + 2 + 6 = 11.
std::size_t quoted_size(std::string_view s) {
  std::size_t size = 2;
  // The bytes must be unsigned: as a negative char, a UTF-8 byte from 0x80 up would fail the >=
  // 0x20 test and be counted as a six-byte escape.
  for (unsigned char c : s) {
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++size;
    } else if (c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r') {
      size += 2;
    } else {
      size += 6;
    }
  }
  return size;
}

template <class T>
std::size_t decimal_size(T v) {
  // The longest 64-bit integers take 20 characters, so the buffer cannot run out.
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return static_cast<std::size_t>(r.ptr - buf);
}

std::size_t double_size(double v) {
  if (!std::isfinite(v)) return 4;  // written as null
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
  // to_chars writes a whole double such as 100.0 as "100", while the compact form ends it with
  // ".0", hence two more bytes. Text like "1e+22" already reads as a double and gets none.
  return text.size() + (text.find_first_of(".e") == std::string_view::npos ? 2 : 0);
}

// Writes a value at the current position; the caller has already written any indentation or name
// before it. Depth is the level of the value itself, so its children are indented one step further
// and its closing bracket is not.
void append_pretty(std::string& out, const Value& value, std::size_t depth) {
  const bool object = value.is_object();
  if ((!object && !value.is_array()) || value.empty()) {
    // Empty containers and scalars: the compact form is already "{}", "[]" or the scalar.
    out += compact(value);
    return;
  }
  out.push_back(object ? '{' : '[');
  bool first = true;
  // nlohmann's object is a std::map, so items() walks the names in ascending byte order.
  for (const auto& item : value.items()) {
    // The separator goes before each item instead of after it, so no comma follows the last one.
    out += first ? "\n" : ",\n";
    first = false;
    out.append(2 * (depth + 1), ' ');
    // items() also yields keys for arrays, the indexes as text, which must not be written.
    if (object) {
      base::json::append_quoted(out, item.key());
      out += ": ";
    }
    append_pretty(out, item.value(), depth + 1);
  }
  out.push_back('\n');
  out.append(2 * depth, ' ');
  out.push_back(object ? '}' : ']');
}

}  // namespace

Read<Value> parse(std::string_view text) {
  auto doc = base::json::Document::parse(text);
  // Every parser failure becomes this one code; the parser's own detail is dropped.
  if (!doc.has_value()) return fail("malformed_json");
  return to_value(*doc, doc->root());
}

std::string compact(const Value& value) { return base::json::dump(value); }

std::string pretty(const Value& value) {
  std::string out;
  append_pretty(out, value, 0);
  return out;
}

std::size_t compact_size(const Value& value) {
  switch (value.type()) {
    case Value::value_t::null:
      return 4;
    case Value::value_t::boolean:
      return value.get<bool>() ? 4 : 5;
    case Value::value_t::number_integer:
      return decimal_size(value.get<std::int64_t>());
    case Value::value_t::number_unsigned:
      return decimal_size(value.get<std::uint64_t>());
    case Value::value_t::number_float:
      return double_size(value.get<double>());
    case Value::value_t::string:
      return quoted_size(value.get_ref<const std::string&>());
    case Value::value_t::array: {
      // One comma fewer than elements: [1,2,3] is 2 + 2 + 3 = 7. The empty case is separate
      // because size() - 1 would wrap around and make "[]" come out as 1.
      std::size_t size = 2 + (value.empty() ? 0 : value.size() - 1);
      for (const auto& e : value) size += compact_size(e);
      return size;
    }
    case Value::value_t::object: {
      std::size_t size = 2 + (value.empty() ? 0 : value.size() - 1);
      // The extra byte is the colon, so {"a":1} is 2 + 3 + 1 + 1 = 7.
      for (const auto& [k, e] : value.items()) size += quoted_size(k) + 1 + compact_size(e);
      return size;
    }
    default:
      return 4;
  }
}

Read<void> object(const Value& value, std::span<const std::string_view> declared) {
  if (!value.is_object()) return fail("not_an_object");
  // With equal counts, finding every declared name proves there is no undeclared one. This holds
  // only if the declared names are distinct.
  if (value.size() != declared.size()) return fail("unexpected_fields");
  for (auto name : declared)
    if (value.find(name) == value.end()) return fail("unexpected_fields");
  return {};
}

Read<void> object(const Value& value, std::initializer_list<std::string_view> declared) {
  return object(value, std::span<const std::string_view>(declared.begin(), declared.size()));
}

// The pointer refers into the value and is good only while that value lives unchanged.
const Value* find(const Value& value, std::string_view name) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(name);
  return it == value.end() ? nullptr : &*it;
}

// The view points into the object's own string, so it must not outlive the object. A missing
// member gives the same code as one of the wrong type.
Read<std::string_view> string(const Value& object, std::string_view name) {
  const Value* v = find(object, name);
  if (v == nullptr || !v->is_string()) return fail("not_a_string");
  return std::string_view(v->get_ref<const std::string&>());
}

Read<bool> boolean(const Value& object, std::string_view name) {
  const Value* v = find(object, name);
  if (v == nullptr || !v->is_boolean()) return fail("not_a_boolean");
  return v->get<bool>();
}

std::optional<std::uint64_t> unsigned_value(const Value& value) {
  // Must come first: is_number_integer() is also true for unsigned values, and
  // 18446744073709551615 read as signed would be -1 and so be lost.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // A non-negative integer built in C++ from a signed type; parsing never makes one.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

bool is_safe_integer(const Value& value) {
  auto n = unsigned_value(value);
  return n.has_value() && *n <= kMaxSafeInteger;
}

Read<std::uint64_t> uint(const Value& object, std::string_view name) {
  const Value* v = find(object, name);
  if (v == nullptr || !is_safe_integer(*v)) return fail("not_a_safe_integer");
  return *unsigned_value(*v);
}

Read<std::uint64_t> positive(const Value& object, std::string_view name) {
  auto n = uint(object, name);
  // Only a successful zero is replaced; a failure from uint() passes through with its own code.
  if (n.has_value() && *n == 0) return fail("not_positive");
  return n;
}

// Checks length, hyphen places and digits only, not the version or variant bits.
bool canonical_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

Read<base::Uuid> uuid(const Value& object, std::string_view name) {
  auto text = string(object, name);
  if (!text.has_value()) return std::unexpected(text.error());
  // Settles the spelling before parsing, so upper-case or unhyphenated text is refused whatever
  // base::Uuid::parse() accepts.
  if (!canonical_uuid(*text)) return fail("invalid_uuid");
  auto parsed = base::Uuid::parse(*text);
  if (!parsed) return fail("invalid_uuid");
  return *parsed;
}

Read<void> literal(const Value& object, std::string_view name, std::string_view expected) {
  auto text = string(object, name);
  if (!text.has_value()) return std::unexpected(text.error());
  if (*text != expected) return fail("unexpected_value");
  return {};
}

}  // namespace account_sync::json
