// Strict JSON parsing into a compact, read-only document.
//
// The parser is nlohmann's SAX front end with our own handler on top: it refuses a key repeated in
// any object (or keeps the last value, in last-wins mode), tells integer tokens from fraction and
// exponent tokens, keeps the full u64 and i64 range, refuses nesting at the depth limit, refuses
// trailing text (a NUL byte included) and a leading byte order mark, and reports line and column.
// Failure messages name the cause and never repeat the input. Every node remembers where it ended
// in the text, so record readers can report positions too.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json/error.h"

namespace base::json {

// The generic JSON value: objects keep their keys in ascending byte order, one entry per key.
using Value = nlohmann::json;

// Integer tokens with a minus sign are `negative` ("-0" among them, with the value 0); those
// without are `unsigned_int`; tokens with a fraction or exponent are `floating`.
enum class Kind : std::uint8_t { null, boolean, negative, unsigned_int, floating, string, array, object };

struct ParseOptions {
  // Keep the later value of a repeated key instead of refusing it (generic values only).
  bool last_wins = false;
  // Keep the later value only in the objects at these key paths (keys joined by ".", "[]" for any
  // list position, as in "records[].stages_ms"), for formats where one kind of map tolerates
  // repeats and everything else must not.
  std::span<const std::string_view> last_wins_at{};
  // Arrays and objects nested this deep fail with "recursion limit exceeded".
  std::size_t max_depth = 128;
};

class Document {
 public:
  using NodeId = std::uint32_t;

  [[nodiscard]] static std::expected<Document, Error> parse(std::string_view text, ParseOptions options = {});
  // A document holding a generic value (for reading records from generic values). Positions are 0.
  static Document from_value(const Value& value);

  NodeId root() const { return 0; }
  Kind kind(NodeId n) const { return nodes_[n].kind; }
  bool boolean(NodeId n) const { return nodes_[n].u != 0; }
  std::int64_t negative(NodeId n) const { return static_cast<std::int64_t>(nodes_[n].u); }
  std::uint64_t unsigned_int(NodeId n) const { return nodes_[n].u; }
  double floating(NodeId n) const { return nodes_[n].d; }
  std::string_view string(NodeId n) const { return str(nodes_[n].str); }

  // Arrays and objects: number of elements or members; member i's key and value.
  std::uint32_t size(NodeId n) const { return nodes_[n].count; }
  NodeId element(NodeId n, std::uint32_t i) const { return children_[nodes_[n].first + i]; }
  std::string_view key(NodeId n, std::uint32_t i) const { return str(keys_[nodes_[n].first + i]); }

  // Byte offset just past the node in the text, and its line and column there.
  std::uint32_t end_offset(NodeId n) const { return nodes_[n].end; }
  void position(std::uint32_t offset, std::size_t& line, std::size_t& column) const;

  Value to_value(NodeId n) const;
  Value to_value() const { return to_value(root()); }

 private:
  friend class Builder;
  struct Span {
    std::uint32_t offset;
    std::uint32_t size;
  };
  struct Node {
    Kind kind = Kind::null;
    std::uint32_t end = 0;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    union {
      std::uint64_t u = 0;
      double d;
      Span str;
    };
  };

  std::string_view str(Span s) const { return std::string_view(pool_).substr(s.offset, s.size); }

  std::vector<Node> nodes_;
  std::vector<NodeId> children_;
  std::vector<Span> keys_;  // parallel to children_ for object members
  std::string pool_;
  std::vector<std::uint32_t> line_starts_;  // offsets where lines begin, for positions
};

// Parses a generic value with the same strictness (repeated keys refused unless last_wins).
[[nodiscard]] std::expected<Value, Error> parse_value(std::string_view text, ParseOptions options = {});

}  // namespace base::json
