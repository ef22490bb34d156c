#include "base/json/document.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <unordered_map>

#include <fmt/format.h>

namespace base::json {

namespace {

// An input iterator over the text that publishes how far nlohmann's lexer has read, so the SAX
// handler knows where each event happened.
struct CountingIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* p = nullptr;
  const char** published = nullptr;

  reference operator*() const { return *p; }
  CountingIterator& operator++() {
    ++p;
    if (published) *published = p;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator old = *this;
    ++*this;
    return old;
  }
  friend bool operator==(const CountingIterator& a, const CountingIterator& b) { return a.p == b.p; }
};

// The cause in nlohmann's message, without what would echo the input: its exception tag and
// position prefix, and the "; last read: '...'" tail that repeats the token it read (for a long
// string, the whole string, and invalid UTF-8 as read). Lexer failures get our own words.
std::string library_cause(const nlohmann::detail::exception& ex) {
  if (ex.id == 406) return "number out of range";
  std::string_view what = ex.what();
  if (auto dash = what.find(" - "); dash != std::string_view::npos) what.remove_prefix(dash + 3);
  what = what.substr(0, what.find("; last read: '"));
  struct Mapping {
    std::string_view prefix;
    std::string_view message;
  };
  static constexpr Mapping kLexer[] = {
      {"invalid string: missing closing quote", "EOF while parsing a string"},
      {"invalid string: control character", "control character (\\u0000-\\u001F) found while parsing a string"},
      {"invalid string: ill-formed UTF-8", "invalid UTF-8 in a string"},
      {"invalid string: surrogate", "lone surrogate in hex escape"},
      {"invalid string:", "invalid escape"},
      {"invalid number", "invalid number"},
      {"invalid literal", "invalid literal"},
      {"invalid BOM", "invalid literal"},
  };
  for (const auto& m : kLexer)
    if (what.starts_with(m.prefix)) return std::string(m.message);
  // "unexpected <token kind>; expected <token kind>": names of kinds, never input.
  if (what.starts_with("unexpected ")) return std::string(what);
  return "invalid JSON";
}

}  // namespace

class Builder : public nlohmann::json_sax<Value> {
 public:
  Builder(Document& doc, std::string_view text, ParseOptions options, const char** cursor)
      : doc_(doc), text_(text), options_(options), cursor_(cursor) {}

  bool null() override { return scalar(Kind::null, 0); }
  bool boolean(bool v) override { return scalar(Kind::boolean, v ? 1 : 0); }
  bool number_integer(number_integer_t v) override {
    return scalar(Kind::negative, static_cast<std::uint64_t>(v));
  }
  bool number_unsigned(number_unsigned_t v) override { return scalar(Kind::unsigned_int, v); }
  bool number_float(number_float_t v, const string_t&) override {
    if (!begin_value()) return false;
    auto& n = add_node(Kind::floating);
    n.d = v;
    return end_scalar();
  }
  bool string(string_t& s) override {
    if (!begin_value()) return false;
    auto span = intern(s);
    auto& n = add_node(Kind::string);
    n.str = span;
    return end_scalar();
  }
  bool binary(binary_t&) override { return fail(Error::Kind::syntax, "binary values are not JSON"); }

  bool start_object(std::size_t) override { return start_container(Kind::object); }
  bool start_array(std::size_t) override { return start_container(Kind::array); }

  bool key(string_t& k) override {
    Frame& f = stack_.back();
    std::string_view text(k);
    // A repeated key is refused at any depth; in last-wins mode the later value replaces it.
    std::size_t found = find_key(f, text);
    if (found != kNone) {
      if (!f.last_wins) {
        // Like every other data failure, this one names where it happened: the object's path.
        fail(Error::Kind::data, fmt::format("duplicate field `{}`", excerpt(text)));
        error_.path = path();
        return false;
      }
      f.replace = found;
      return true;
    }
    f.replace = kNone;
    pending_.push_back(Pending{intern(k), 0});
    if (f.index) f.index->emplace(text, pending_.size() - 1);
    return true;
  }

  bool end_object() override { return end_container(); }
  bool end_array() override { return end_container(); }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
    if (failed_) return false;
    std::string message;
    std::size_t at = std::min(position, text_.size());
    const std::string cause = library_cause(ex);
    if (root_done_) {
      message = "trailing characters";
      // nlohmann reports the position after the offending token; point at where it starts.
      at = first_non_space(done_offset_);
      at = std::min(at + 1, text_.size());
    } else if (cause.starts_with("unexpected end of input") && at > 0 && text_[at - 1] == '\0') {
      // nlohmann's lexer takes a NUL byte for the end of the text; here it is a byte that has no
      // place between tokens.
      message = "unexpected NUL byte";
    } else if (cause.starts_with("unexpected end of input")) {
      message = stack_.empty() ? "EOF while parsing a value"
                               : (stack_.back().kind == Kind::object ? "EOF while parsing an object"
                                                                      : "EOF while parsing a list");
    } else if (cause.starts_with("unexpected ']'") || cause.starts_with("unexpected '}'")) {
      message = previous_non_space(at) == ',' ? "trailing comma" : cause;
    } else {
      message = cause;
    }
    failed_ = true;
    error_ = make_error(Error::Kind::syntax, std::move(message), static_cast<std::uint32_t>(at));
    return false;
  }

  // After the parser accepted the text: nlohmann's lexer stops at a NUL byte as if the text ended
  // there, and the bytes after it were never looked at.
  // A NUL inside a string is refused by the lexer, so after a success any NUL is where it stopped.
  bool check_whole_text_read() {
    if (failed_) return false;
    const void* nul = std::memchr(text_.data(), '\0', text_.size());
    if (!nul) return true;
    failed_ = true;
    auto at = static_cast<std::uint32_t>(static_cast<const char*>(nul) - text_.data());
    error_ = make_error(Error::Kind::syntax, "trailing characters", at + 1);
    return false;
  }

  bool failed() const { return failed_; }
  Error take_error() { return std::move(error_); }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  static constexpr std::size_t kIndexFrom = 24;

  struct Frame {
    Document::NodeId node;
    Kind kind;
    std::size_t pending_start;
    // How the parent reaches this container: a key, or a list position.
    bool via_key = false;
    Document::Span key{0, 0};
    std::size_t position = 0;
    // Whether a repeated key keeps its later value in this object.
    bool last_wins = false;
    std::size_t replace = kNone;
    // Large objects get a key index so that duplicate detection stays linear overall.
    std::shared_ptr<std::unordered_map<std::string, std::size_t>> index{};
  };

  std::size_t find_key(Frame& f, std::string_view text) {
    std::size_t members = pending_.size() - f.pending_start;
    if (!f.index && members > kIndexFrom) {
      f.index = std::make_shared<std::unordered_map<std::string, std::size_t>>();
      for (std::size_t i = f.pending_start; i < pending_.size(); ++i)
        f.index->emplace(std::string(doc_.str(pending_[i].key)), i);
    }
    if (f.index) {
      auto it = f.index->find(std::string(text));
      return it == f.index->end() ? kNone : it->second;
    }
    for (std::size_t i = f.pending_start; i < pending_.size(); ++i)
      if (doc_.str(pending_[i].key) == text) return i;
    return kNone;
  }
  struct Pending {
    Document::Span key;
    Document::NodeId value;
  };

  static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

  std::uint32_t offset() const { return static_cast<std::uint32_t>(*cursor_ - text_.data()); }

  std::size_t first_non_space(std::size_t from) const {
    while (from < text_.size() && is_space(text_[from])) ++from;
    return from;
  }
  char previous_non_space(std::size_t position) const {
    // position is just past the offending token; look before it.
    std::size_t i = std::min(position, text_.size());
    if (i > 0) --i;
    while (i > 0) {
      --i;
      if (!is_space(text_[i])) return text_[i];
    }
    return '\0';
  }

  Error make_error(Error::Kind kind, std::string message, std::uint32_t at) {
    Error e;
    e.kind = kind;
    e.message = std::move(message);
    finish_lines();
    doc_.position(at, e.line, e.column);
    return e;
  }

  bool fail(Error::Kind kind, std::string message) {
    failed_ = true;
    error_ = make_error(kind, std::move(message), offset());
    return false;
  }

  void finish_lines() {
    if (!doc_.line_starts_.empty()) return;
    doc_.line_starts_.push_back(0);
    const char* base = text_.data();
    const char* p = base;
    const char* end = base + text_.size();
    while (p < end) {
      const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
      if (!nl) break;
      p = static_cast<const char*>(nl) + 1;
      doc_.line_starts_.push_back(static_cast<std::uint32_t>(p - base));
    }
  }

  Document::Span intern(const std::string& s) {
    Document::Span span{static_cast<std::uint32_t>(doc_.pool_.size()),
                        static_cast<std::uint32_t>(s.size())};
    doc_.pool_.append(s);
    return span;
  }

  bool begin_value() {
    if (root_done_) return fail(Error::Kind::syntax, "trailing characters");
    return true;
  }

  Document::Node& add_node(Kind kind) {
    Document::NodeId id = static_cast<Document::NodeId>(doc_.nodes_.size());
    doc_.nodes_.emplace_back();
    auto& n = doc_.nodes_.back();
    n.kind = kind;
    attach(id);
    return doc_.nodes_.back();
  }

  // Hands a new node to its parent container (or makes it the root).
  void attach(Document::NodeId id) {
    if (stack_.empty()) return;
    Frame& f = stack_.back();
    if (f.kind == Kind::array) {
      pending_.push_back(Pending{Document::Span{0, 0}, id});
    } else if (f.replace != kNone) {
      pending_[f.replace].value = id;
      f.replace = kNone;
    } else {
      pending_.back().value = id;
    }
  }

  bool scalar(Kind kind, std::uint64_t u) {
    if (!begin_value()) return false;
    add_node(kind).u = u;
    return end_scalar();
  }

  bool end_scalar() {
    doc_.nodes_.back().end = offset();
    if (stack_.empty()) root_finished();
    return true;
  }

  void root_finished() {
    root_done_ = true;
    done_offset_ = offset();
  }

  bool start_container(Kind kind) {
    if (!begin_value()) return false;
    if (stack_.size() + 1 >= options_.max_depth) return fail(Error::Kind::syntax, "recursion limit exceeded");
    Frame frame{.node = static_cast<Document::NodeId>(doc_.nodes_.size()), .kind = kind,
                .pending_start = 0};
    if (!stack_.empty()) {
      const Frame& parent = stack_.back();
      if (parent.kind == Kind::object) {
        frame.via_key = true;
        frame.key = pending_[parent.replace != kNone ? parent.replace : pending_.size() - 1].key;
      } else {
        frame.position = pending_.size() - parent.pending_start;
      }
    }
    add_node(kind);
    frame.pending_start = pending_.size();
    stack_.push_back(std::move(frame));
    stack_.back().last_wins = kind == Kind::object && (options_.last_wins || last_wins_here());
    return true;
  }

  // The key path of the innermost open container, in Error::path's notation.
  std::string path() const {
    std::string out;
    for (std::size_t i = 1; i < stack_.size(); ++i) {
      if (stack_[i].via_key)
        append_key_step(out, doc_.str(stack_[i].key));
      else
        append_index_step(out, stack_[i].position);
    }
    return out;
  }

  // Whether the innermost open container sits at one of the last-wins paths: keys joined by ".",
  // "[]" for any list position. Steps are compared whole, so a key holding "." or "[" never
  // matches a pattern by accident.
  bool last_wins_here() const {
    for (std::string_view pattern : options_.last_wins_at) {
      bool match = true;
      for (std::size_t i = 1; i < stack_.size() && match; ++i) {
        if (stack_[i].via_key) {
          if (i > 1 && pattern.starts_with('.')) pattern.remove_prefix(1);
          std::size_t end = std::min(pattern.find('.'), pattern.find('['));
          std::string_view step = pattern.substr(0, end);
          match = !step.empty() && step == doc_.str(stack_[i].key);
          pattern.remove_prefix(step.size());
        } else {
          match = pattern.starts_with("[]");
          if (match) pattern.remove_prefix(2);
        }
      }
      if (match && pattern.empty()) return true;
    }
    return false;
  }

  bool end_container() {
    Frame f = stack_.back();
    stack_.pop_back();
    auto& n = doc_.nodes_[f.node];
    n.first = static_cast<std::uint32_t>(doc_.children_.size());
    n.count = static_cast<std::uint32_t>(pending_.size() - f.pending_start);
    n.end = offset();
    for (std::size_t i = f.pending_start; i < pending_.size(); ++i) {
      doc_.children_.push_back(pending_[i].value);
      doc_.keys_.push_back(pending_[i].key);
    }
    pending_.resize(f.pending_start);
    if (stack_.empty()) root_finished();
    return true;
  }

  Document& doc_;
  std::string_view text_;
  ParseOptions options_;
  const char** cursor_;
  std::vector<Frame> stack_;
  std::vector<Pending> pending_;
  bool root_done_ = false;
  std::uint32_t done_offset_ = 0;
  bool failed_ = false;
  Error error_;
};

std::expected<Document, Error> Document::parse(std::string_view text, ParseOptions options) {
  // nlohmann skips a UTF-8 byte order mark; JSON texts exchanged between systems carry none.
  if (text.starts_with("\xEF\xBB\xBF"))
    return std::unexpected(Error{.kind = Error::Kind::syntax, .message = "unexpected byte order mark", .line = 1,
                                 .column = 1});
  Document doc;
  doc.nodes_.reserve(text.size() / 8 + 4);
  const char* cursor = text.data();
  Builder builder(doc, text, options, &cursor);
  CountingIterator first{text.data(), &cursor};
  CountingIterator last{text.data() + text.size(), nullptr};
  bool ok = false;
  try {
    ok = Value::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json, true, false);
  } catch (const std::exception&) {
    // The SAX interface reports through parse_error; what is thrown is running out of memory.
    return std::unexpected(Error{.kind = Error::Kind::syntax, .message = "out of memory"});
  }
  if (ok) ok = builder.check_whole_text_read();
  if (!ok || builder.failed()) return std::unexpected(builder.take_error());
  if (doc.line_starts_.empty()) {
    // Lines are only needed for later data errors; compute them now while the text is at hand.
    doc.line_starts_.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') doc.line_starts_.push_back(static_cast<std::uint32_t>(i + 1));
  }
  return doc;
}

void Document::position(std::uint32_t offset, std::size_t& line, std::size_t& column) const {
  if (line_starts_.empty()) {
    line = 0;
    column = 0;
    return;
  }
  auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
  std::size_t index = static_cast<std::size_t>(it - line_starts_.begin());  // >= 1
  line = index;
  column = offset - line_starts_[index - 1];
}

Document Document::from_value(const Value& value) {
  // Build through the same SAX handler from the value's events, so both paths share one layout.
  Document doc;
  std::string text;  // no text: positions stay 0
  const char* cursor = text.data();
  Builder builder(doc, text, ParseOptions{.last_wins = true, .max_depth = static_cast<std::size_t>(-1)},
                  &cursor);
  struct Walker {
    Builder& b;
    void walk(const Value& v) {
      switch (v.type()) {
        case Value::value_t::null: b.null(); break;
        case Value::value_t::boolean: b.boolean(v.get<bool>()); break;
        case Value::value_t::number_integer: {
          auto i = v.get<std::int64_t>();
          if (i >= 0)
            b.number_unsigned(static_cast<std::uint64_t>(i));
          else
            b.number_integer(i);
          break;
        }
        case Value::value_t::number_unsigned: b.number_unsigned(v.get<std::uint64_t>()); break;
        case Value::value_t::number_float: {
          std::string empty;
          b.number_float(v.get<double>(), empty);
          break;
        }
        case Value::value_t::string: {
          std::string s = v.get<std::string>();
          b.string(s);
          break;
        }
        case Value::value_t::array:
          b.start_array(v.size());
          for (const auto& e : v) walk(e);
          b.end_array();
          break;
        case Value::value_t::object:
          b.start_object(v.size());
          for (const auto& [k, e] : v.items()) {
            std::string key = k;
            b.key(key);
            walk(e);
          }
          b.end_object();
          break;
        default: b.null(); break;
      }
    }
  } walker{builder};
  walker.walk(value);
  doc.line_starts_.clear();
  return doc;
}

Value Document::to_value(NodeId n) const {
  const Node& node = nodes_[n];
  switch (node.kind) {
    case Kind::null: return Value(nullptr);
    case Kind::boolean: return Value(node.u != 0);
    case Kind::negative: return Value(static_cast<std::int64_t>(node.u));
    case Kind::unsigned_int: return Value(node.u);
    case Kind::floating: return Value(node.d);
    case Kind::string: return Value(std::string(str(node.str)));
    case Kind::array: {
      Value out = Value::array();
      for (std::uint32_t i = 0; i < node.count; ++i) out.push_back(to_value(element(n, i)));
      return out;
    }
    case Kind::object: {
      Value out = Value::object();
      for (std::uint32_t i = 0; i < node.count; ++i)
        out[std::string(key(n, i))] = to_value(element(n, i));
      return out;
    }
  }
  return Value(nullptr);
}

std::expected<Value, Error> parse_value(std::string_view text, ParseOptions options) {
  auto doc = Document::parse(text, options);
  if (!doc) return std::unexpected(std::move(doc).error());
  return doc->to_value();
}

}  // namespace base::json
