#include "base/json/codec.h"

#include <limits>

namespace base::json {

std::string Reader::path() const {
  std::string out;
  for (const auto& s : path_) {
    if (s.is_key)
      append_key_step(out, s.key);
    else
      append_index_step(out, s.index);
  }
  return out;
}

Error Reader::error_at(std::uint32_t offset, std::string message, Error::Kind kind) const {
  Error e;
  e.kind = kind;
  e.message = std::move(message);
  e.path = path();
  doc_.position(offset, e.line, e.column);
  return e;
}

Error Reader::error(NodeId at, std::string message, Error::Kind kind) const {
  return error_at(doc_.end_offset(at), std::move(message), kind);
}

std::string Reader::describe(NodeId n) const {
  switch (doc_.kind(n)) {
    case Kind::null: return "null";
    case Kind::boolean: return fmt::format("boolean `{}`", doc_.boolean(n));
    // "-0" is the one negative token whose value is 0.
    case Kind::negative: return doc_.negative(n) == 0 ? "integer `-0`" : fmt::format("integer `{}`", doc_.negative(n));
    case Kind::unsigned_int: return fmt::format("integer `{}`", doc_.unsigned_int(n));
    case Kind::floating: return fmt::format("floating point `{}`", doc_.floating(n));
    case Kind::string: return fmt::format("string \"{}\"", excerpt(doc_.string(n)));
    case Kind::array: return "sequence";
    case Kind::object: return "map";
  }
  return "value";
}

std::string expected_list(const std::string_view* names, std::size_t count) {
  if (count == 0) return "nothing";
  if (count == 1) return fmt::format("`{}`", names[0]);
  if (count == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

std::expected<std::string, Error> read_string(Reader& r, Reader::NodeId n) {
  if (r.doc().kind(n) != Kind::string)
    return std::unexpected(r.error(n, fmt::format("invalid type: {}, expected a string", r.describe(n))));
  return std::string(r.doc().string(n));
}

std::expected<bool, Error> read_bool(Reader& r, Reader::NodeId n) {
  if (r.doc().kind(n) != Kind::boolean)
    return std::unexpected(r.error(n, fmt::format("invalid type: {}, expected a boolean", r.describe(n))));
  return r.doc().boolean(n);
}

std::expected<std::uint64_t, Error> read_u64(Reader& r, Reader::NodeId n) {
  switch (r.doc().kind(n)) {
    case Kind::unsigned_int: return r.doc().unsigned_int(n);
    case Kind::negative:
      return std::unexpected(r.error(n, fmt::format("invalid value: {}, expected u64", r.describe(n))));
    default:
      return std::unexpected(r.error(n, fmt::format("invalid type: {}, expected u64", r.describe(n))));
  }
}

std::expected<std::uint64_t, Error> read_unsigned_at_most(Reader& r, Reader::NodeId n, std::uint64_t max,
                                                          std::string_view type) {
  auto v = read_u64(r, n);
  if (v && *v > max)
    return std::unexpected(r.error(n, fmt::format("invalid value: {}, expected {}", r.describe(n), type)));
  return v;
}

std::expected<std::int64_t, Error> read_i64(Reader& r, Reader::NodeId n) {
  switch (r.doc().kind(n)) {
    case Kind::negative: return r.doc().negative(n);
    case Kind::unsigned_int:
      if (r.doc().unsigned_int(n) <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(r.doc().unsigned_int(n));
      return std::unexpected(r.error(n, fmt::format("invalid value: {}, expected i64", r.describe(n))));
    default:
      return std::unexpected(r.error(n, fmt::format("invalid type: {}, expected i64", r.describe(n))));
  }
}

std::expected<double, Error> read_f64(Reader& r, Reader::NodeId n) {
  switch (r.doc().kind(n)) {
    case Kind::floating: return r.doc().floating(n);
    // "-0" has no fraction, so it arrives as an integer token; as a float it keeps its sign.
    case Kind::negative: return r.doc().negative(n) == 0 ? -0.0 : static_cast<double>(r.doc().negative(n));
    case Kind::unsigned_int: return static_cast<double>(r.doc().unsigned_int(n));
    default:
      return std::unexpected(r.error(n, fmt::format("invalid type: {}, expected f64", r.describe(n))));
  }
}

std::expected<Uuid, Error> read_uuid(Reader& r, Reader::NodeId n) {
  if (r.doc().kind(n) != Kind::string)
    return std::unexpected(
        r.error(n, fmt::format("invalid type: {}, expected a formatted UUID string", r.describe(n))));
  auto u = Uuid::parse(r.doc().string(n));
  if (!u)
    return std::unexpected(
        r.error(n, fmt::format("invalid value: {}, expected a formatted UUID string", r.describe(n))));
  return *u;
}

std::expected<std::size_t, Error> read_enum_index(Reader& r, Reader::NodeId n, const std::string_view* names,
                                                  std::size_t count) {
  const Document& d = r.doc();
  auto lookup = [&](std::string_view text, Reader::NodeId at) -> std::expected<std::size_t, Error> {
    for (std::size_t i = 0; i < count; ++i)
      if (names[i] == text) return i;
    return std::unexpected(
        r.error(at, fmt::format("unknown variant `{}`, expected {}", excerpt(text), expected_list(names, count))));
  };
  switch (d.kind(n)) {
    case Kind::string: return lookup(d.string(n), n);
    case Kind::object: {
      // The one-key form {"<text>":null} of a variant without payload.
      if (d.size(n) != 1)
        return std::unexpected(r.error(n, "invalid type: map, expected map with a single key"));
      auto index = lookup(d.key(n, 0), n);
      if (!index) return index;
      if (d.kind(d.element(n, 0)) != Kind::null)
        return std::unexpected(r.error(d.element(n, 0), fmt::format("invalid type: {}, expected unit variant",
                                                                    r.describe(d.element(n, 0)))));
      return index;
    }
    default:
      // Neither a variant name nor the one-key object: JSON text cannot start an enumeration here.
      return std::unexpected(r.error(n, "expected value", Error::Kind::syntax));
  }
}

}  // namespace base::json
