// Compact JSON output with byte-stable escaping, and a builder of generic values that takes the
// same calls. Record writers are templates over the two (see codec.h). Writing cannot fail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/document.h"

namespace base::json {

// Appends `s` as a JSON string: quotation mark and backslash escaped with a backslash; b, t, n, f, r
// for their control characters; other controls below U+0020 as \u00xx (lower-case hex); everything
// else, the solidus and non-ASCII bytes included, unchanged.
void append_quoted(std::string& out, std::string_view s);

class TextWriter {
 public:
  explicit TextWriter(std::string& out) : out_(out) {}

  void begin_object() { separate(); out_.push_back('{'); first_.push_back(true); }
  void end_object() { out_.push_back('}'); first_.pop_back(); }
  void begin_array() { separate(); out_.push_back('['); first_.push_back(true); }
  void end_array() { out_.push_back(']'); first_.pop_back(); }
  void key(std::string_view k) {
    separate();
    append_quoted(out_, k);
    out_.push_back(':');
    after_key_ = true;
  }
  void string(std::string_view s) { separate(); append_quoted(out_, s); }
  void unsigned_int(std::uint64_t v);
  void signed_int(std::int64_t v);
  void floating(double v);
  void boolean(bool v) { separate(); out_.append(v ? "true" : "false"); }
  void null() { separate(); out_.append("null"); }
  void value(const Value& v);

 private:
  void separate() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (first_.empty()) return;
    if (!first_.back()) out_.push_back(',');
    first_.back() = false;
  }

  std::string& out_;
  std::vector<bool> first_;
  bool after_key_ = false;
};

class ValueWriter {
 public:
  void begin_object() { open(Value::object()); }
  void end_object() { close(); }
  void begin_array() { open(Value::array()); }
  void end_array() { close(); }
  void key(std::string_view k) { key_ = std::string(k); }
  void string(std::string_view s) { put(Value(std::string(s))); }
  void unsigned_int(std::uint64_t v) { put(Value(v)); }
  void signed_int(std::int64_t v) { put(Value(v)); }
  void floating(double v) { put(Value(v)); }
  void boolean(bool v) { put(Value(v)); }
  void null() { put(Value(nullptr)); }
  void value(const Value& v) { put(v); }

  Value take() { return std::move(root_); }

 private:
  Value* place();
  void put(Value v) { *place() = std::move(v); }
  void open(Value v) { stack_.push_back(place()); *stack_.back() = std::move(v); }
  void close() { stack_.pop_back(); }

  Value root_;
  std::vector<Value*> stack_;
  std::string key_;
};

// A generic value written compactly with its keys in ascending byte order.
std::string dump(const Value& v);

}  // namespace base::json
