/*
 * Turns values into compact JSON text and finds slots for values built into a tree. On the text
 * side, separate() runs before each item and writes a comma unless the item is at top level, comes
 * first in its container or follows its key. value() walks a tree by recursing through those same
 * calls, and dump() runs it over a fresh string.
 */
#include "base/json/writer.h"

#include <charconv>
#include <cmath>

namespace base::json {

void append_quoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;  // start of the current run of bytes that need no escape
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Flush the plain bytes before this one; the next run starts after it. For a"b this appends a,
    // then the escape, and the append after the loop adds b.
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\f': out.append("\\f"); break;
      case '\r': out.append("\\r"); break;
      default:
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0x0F]);
    }
  }
  out.append(s.data() + run, s.size() - run);
  out.push_back('"');
}

void TextWriter::unsigned_int(std::uint64_t v) {
  separate();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void TextWriter::signed_int(std::int64_t v) {
  separate();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void TextWriter::floating(double v) {
  separate();
  if (!std::isfinite(v)) {
    // JSON has no infinities or NaN.
    out_.append("null");
    return;
  }
  char buf[32];
  // Gives the shortest text that reads back to the same double, so 3.0 arrives as 3 and gets .0
  // added below, while 1e+30 is left alone.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
  out_.append(text);
  // Keep a float recognisable as one when read back.
  if (text.find_first_of(".e") == std::string_view::npos) out_.append(".0");
}

void TextWriter::value(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null: null(); break;
    case Value::value_t::boolean: boolean(v.get<bool>()); break;
    case Value::value_t::number_integer: signed_int(v.get<std::int64_t>()); break;
    case Value::value_t::number_unsigned: unsigned_int(v.get<std::uint64_t>()); break;
    case Value::value_t::number_float: floating(v.get<double>()); break;
    case Value::value_t::string: string(v.get_ref<const std::string&>()); break;
    case Value::value_t::array:
      begin_array();
      for (const auto& e : v) value(e);
      end_array();
      break;
    case Value::value_t::object:
      begin_object();
      for (const auto& [k, e] : v.items()) {
        key(k);
        value(e);
      }
      end_object();
      break;
    default: null(); break;
  }
}

// The result may sit on stack_ while its container is open. Growing an array can move its
// elements, but only the innermost open container gains values, so the pointers on the stack stay
// valid.
Value* ValueWriter::place() {
  if (stack_.empty()) return &root_;
  Value& top = *stack_.back();
  if (top.is_array()) {
    top.push_back(Value());
    return &top.back();
  }
  // A repeated key yields the existing slot, whose old value the caller then overwrites.
  return &top[key_];
}

std::string dump(const Value& v) {
  std::string out;
  TextWriter w(out);
  w.value(v);
  return out;
}

}  // namespace base::json
