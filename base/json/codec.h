// Record readers and writers from declarative tables.
//
// A record declares its fields once:
//
//   template <> struct base::json::Record<Foo> {
//     static constexpr std::string_view name = "Foo";
//     static constexpr auto fields = std::make_tuple(field("id", &Foo::id),
//                                                    field("note", &Foo::note, kMayOmitInArray));
//   };
//
// and gets: reading from text or a generic value with undeclared, missing and repeated keys refused,
// the positional (array) form, compact writing in declaration order, and conversion to a generic
// value. Enumerations without payload declare their texts (Enum<T>), tagged enumerations their tag
// key and variant texts (Tagged<T>). std::optional members are optional keys: absent or null reads
// as none, and none is left out when written (or written as null with kNullWhenAbsent). Other
// members may take their default when absent (kDefaultWhenAbsent) and be left out while they hold
// it (kOmitWhenDefault). A record
// may declare `static constexpr bool skip_unknown = true` to ignore keys it does not declare, and
// `static constexpr bool object_only = true` to refuse the positional form (signed and stored
// formats whose definition is an object with named keys).
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/json/document.h"
#include "base/json/error.h"
#include "base/json/writer.h"
#include "base/uuid.h"

namespace base::json {

// ---- declarations a record makes ----

enum FieldFlags : unsigned {
  kNoFlags = 0,
  // The field may be left off the end of the positional form (it then reads as its default).
  kMayOmitInArray = 1,
  // An absent optional is written as null instead of being left out.
  kNullWhenAbsent = 2,
  // A field that is not optional may be absent: it then reads as the member's value in a
  // default-constructed record. Null still refuses it.
  kDefaultWhenAbsent = 4,
  // The field is left out when written while it equals the member's value in a default-constructed
  // record (with kDefaultWhenAbsent, reading gives the same value back). Scalars, enumerations and
  // strings only.
  kOmitWhenDefault = 8,
  // A record member is left out when written while its `is_empty()` holds; pair it with
  // kDefaultWhenAbsent so that reading gives the empty record back. Null still refuses it.
  kOmitWhenEmpty = 16,
};

template <class T, class M>
struct FieldDesc {
  std::string_view name;
  M T::*member;
  unsigned flags;
};

template <class T, class M>
constexpr FieldDesc<T, M> field(std::string_view name, M T::*member, unsigned flags = kNoFlags) {
  return {name, member, flags};
}

template <class T>
struct Record;  // name, fields
template <class T>
struct Enum;  // static constexpr std::array<std::string_view, N> names; values 0..N-1 in order
template <class T>
struct Tagged;  // using Variant; tag; names; optional integer_tag_when_held

template <class T>
concept IsRecord = requires { Record<T>::fields; };
template <class T>
concept IsEnum = requires { Enum<T>::names; };
template <class T>
concept IsTagged = requires { Tagged<T>::tag; };

template <class T>
struct IsOptionalT : std::false_type {};
template <class T>
struct IsOptionalT<std::optional<T>> : std::true_type {};
template <class T>
struct IsVectorT : std::false_type {};
template <class T>
struct IsVectorT<std::vector<T>> : std::true_type {};

// ---- reading ----

class Reader {
 public:
  using NodeId = Document::NodeId;

  explicit Reader(const Document& doc) : doc_(doc) {}

  const Document& doc() const { return doc_; }

  // Path bookkeeping: the key path of the value being read, for failures.
  void push_key(std::string_view k) { path_.push_back(Step{std::string(k), 0, true}); }
  void push_index(std::size_t i) { path_.push_back(Step{{}, i, false}); }
  void pop() { path_.pop_back(); }

  // Within a tagged record's held entries, some tags also read as their variant's position.
  int held = 0;

  Error error(NodeId at, std::string message, Error::Kind kind = Error::Kind::data) const;
  // A failure at a position other than a node's end (for example a missing key at the object's end).
  Error error_at(std::uint32_t offset, std::string message, Error::Kind kind = Error::Kind::data) const;

  // Describes a node for "invalid type" messages: `string "x"`, `integer `5``, `map`, ...
  std::string describe(NodeId n) const;

 private:
  struct Step {
    std::string key;
    std::size_t index;
    bool is_key;
  };
  std::string path() const;

  const Document& doc_;
  std::vector<Step> path_;
};

template <class T>
struct Codec;

template <class T>
[[nodiscard]] std::expected<T, Error> read_node(Reader& r, Reader::NodeId n) {
  return Codec<T>::read(r, n);
}

// Reads a whole text as T: strict parse, then the record rules; only white space may follow.
template <class T>
[[nodiscard]] std::expected<T, Error> read(std::string_view text, ParseOptions options = {}) {
  auto doc = Document::parse(text, options);
  if (!doc) return std::unexpected(std::move(doc).error());
  Reader r(*doc);
  return read_node<T>(r, doc->root());
}

// Reads T from a generic value (keys already unique; positions are not known).
template <class T>
[[nodiscard]] std::expected<T, Error> from_value(const Value& value) {
  Document doc = Document::from_value(value);
  Reader r(doc);
  return read_node<T>(r, doc.root());
}

// ---- writing ----

template <class T, class W>
void write(W& w, const T& value) {
  Codec<T>::write(w, value);
}

// Compact JSON text, keys in declaration order.
template <class T>
std::string to_text(const T& value) {
  std::string out;
  out.reserve(128);
  TextWriter w(out);
  write(w, value);
  return out;
}

template <class T>
void append_text(std::string& out, const T& value) {
  TextWriter w(out);
  write(w, value);
}

// The generic value: the same keys and values, keys in ascending byte order.
template <class T>
Value to_value(const T& value) {
  ValueWriter w;
  write(w, value);
  return w.take();
}

// ---- records compiled once ----
//
// A large record's codec is slow to compile, and every reader or writer of it would compile it
// again. Its header may say BASE_JSON_EXTERN_CODEC(T); after its tables: read<T>, from_value<T>,
// to_text<T>, append_text<T> and to_value<T> are then compiled only in the .cpp that says
// BASE_JSON_INSTANTIATE_CODEC(T);, and every other caller calls that one copy.
#define BASE_JSON_CODEC_FUNCTIONS(KIND, T)                                                              \
  KIND std::expected<T, ::base::json::Error> base::json::read<T>(std::string_view, ::base::json::ParseOptions); \
  KIND std::expected<T, ::base::json::Error> base::json::from_value<T>(const ::base::json::Value&);     \
  KIND std::string base::json::to_text<T>(const T&);                                                    \
  KIND void base::json::append_text<T>(std::string&, const T&);                                         \
  KIND ::base::json::Value base::json::to_value<T>(const T&)
#define BASE_JSON_EXTERN_CODEC(T) BASE_JSON_CODEC_FUNCTIONS(extern template, T)
#define BASE_JSON_INSTANTIATE_CODEC(T) BASE_JSON_CODEC_FUNCTIONS(template, T)

// ---- built-in codecs ----

[[nodiscard]] std::expected<std::string, Error> read_string(Reader& r, Reader::NodeId n);
[[nodiscard]] std::expected<bool, Error> read_bool(Reader& r, Reader::NodeId n);
[[nodiscard]] std::expected<std::uint64_t, Error> read_u64(Reader& r, Reader::NodeId n);
[[nodiscard]] std::expected<std::int64_t, Error> read_i64(Reader& r, Reader::NodeId n);
[[nodiscard]] std::expected<double, Error> read_f64(Reader& r, Reader::NodeId n);
[[nodiscard]] std::expected<Uuid, Error> read_uuid(Reader& r, Reader::NodeId n);
// An enumeration text: a string equal to one of `names`, or the object {"<name>":null}.
[[nodiscard]] std::expected<std::size_t, Error> read_enum_index(Reader& r, Reader::NodeId n,
                                                  const std::string_view* names, std::size_t count);
std::string expected_list(const std::string_view* names, std::size_t count);

template <>
struct Codec<std::string> {
  [[nodiscard]] static std::expected<std::string, Error> read(Reader& r, Reader::NodeId n) { return read_string(r, n); }
  template <class W>
  static void write(W& w, const std::string& v) { w.string(v); }
};
template <>
struct Codec<bool> {
  [[nodiscard]] static std::expected<bool, Error> read(Reader& r, Reader::NodeId n) { return read_bool(r, n); }
  template <class W>
  static void write(W& w, bool v) { w.boolean(v); }
};
template <>
struct Codec<std::uint64_t> {
  [[nodiscard]] static std::expected<std::uint64_t, Error> read(Reader& r, Reader::NodeId n) { return read_u64(r, n); }
  template <class W>
  static void write(W& w, std::uint64_t v) { w.unsigned_int(v); }
};
// Narrower unsigned integers: a u64 token that must also fit the type.
[[nodiscard]] std::expected<std::uint64_t, Error> read_unsigned_at_most(Reader& r, Reader::NodeId n, std::uint64_t max,
                                                          std::string_view type);
template <class U>
  requires(std::is_unsigned_v<U> && !std::is_same_v<U, bool> && sizeof(U) < sizeof(std::uint64_t))
struct Codec<U> {
  [[nodiscard]] static std::expected<U, Error> read(Reader& r, Reader::NodeId n) {
    auto v = read_unsigned_at_most(r, n, std::numeric_limits<U>::max(), sizeof(U) == 4 ? "u32" : sizeof(U) == 2 ? "u16" : "u8");
    if (!v) return std::unexpected(std::move(v).error());
    return static_cast<U>(*v);
  }
  template <class W>
  static void write(W& w, U v) { w.unsigned_int(v); }
};
template <>
struct Codec<std::int64_t> {
  [[nodiscard]] static std::expected<std::int64_t, Error> read(Reader& r, Reader::NodeId n) { return read_i64(r, n); }
  template <class W>
  static void write(W& w, std::int64_t v) { w.signed_int(v); }
};
template <>
struct Codec<double> {
  [[nodiscard]] static std::expected<double, Error> read(Reader& r, Reader::NodeId n) { return read_f64(r, n); }
  template <class W>
  static void write(W& w, double v) { w.floating(v); }
};
template <>
struct Codec<Uuid> {
  [[nodiscard]] static std::expected<Uuid, Error> read(Reader& r, Reader::NodeId n) { return read_uuid(r, n); }
  template <class W>
  static void write(W& w, const Uuid& v) { w.string(v.to_string()); }
};
template <>
struct Codec<Value> {
  [[nodiscard]] static std::expected<Value, Error> read(Reader& r, Reader::NodeId n) { return r.doc().to_value(n); }
  template <class W>
  static void write(W& w, const Value& v) { w.value(v); }
};

template <class T>
struct Codec<std::optional<T>> {
  [[nodiscard]] static std::expected<std::optional<T>, Error> read(Reader& r, Reader::NodeId n) {
    if (r.doc().kind(n) == Kind::null) return std::optional<T>{};
    auto v = read_node<T>(r, n);
    if (!v) return std::unexpected(std::move(v).error());
    return std::optional<T>(std::move(*v));
  }
  template <class W>
  static void write(W& w, const std::optional<T>& v) {
    if (v)
      json::write(w, *v);
    else
      w.null();
  }
};

template <class T>
struct Codec<std::vector<T>> {
  [[nodiscard]] static std::expected<std::vector<T>, Error> read(Reader& r, Reader::NodeId n) {
    const Document& d = r.doc();
    if (d.kind(n) != Kind::array)
      return std::unexpected(r.error(n, fmt::format("invalid type: {}, expected a sequence", r.describe(n))));
    std::vector<T> out;
    out.reserve(d.size(n));
    for (std::uint32_t i = 0; i < d.size(n); ++i) {
      r.push_index(i);
      auto v = read_node<T>(r, d.element(n, i));
      if (!v) return std::unexpected(std::move(v).error());
      r.pop();
      out.push_back(std::move(*v));
    }
    return out;
  }
  template <class W>
  static void write(W& w, const std::vector<T>& v) {
    w.begin_array();
    for (const auto& e : v) json::write(w, e);
    w.end_array();
  }
};

// Objects keyed by text, held in key order. Keys are unique unless the document was parsed with
// last-wins at this object, which keeps the later value.
template <class T>
struct Codec<std::map<std::string, T, std::less<>>> {
  [[nodiscard]] static std::expected<std::map<std::string, T, std::less<>>, Error> read(Reader& r, Reader::NodeId n) {
    const Document& d = r.doc();
    if (d.kind(n) != Kind::object)
      return std::unexpected(r.error(n, fmt::format("invalid type: {}, expected a map", r.describe(n))));
    std::map<std::string, T, std::less<>> out;
    for (std::uint32_t i = 0; i < d.size(n); ++i) {
      r.push_key(d.key(n, i));
      auto v = read_node<T>(r, d.element(n, i));
      if (!v) return std::unexpected(std::move(v).error());
      r.pop();
      out.insert_or_assign(std::string(d.key(n, i)), std::move(*v));
    }
    return out;
  }
  template <class W>
  static void write(W& w, const std::map<std::string, T, std::less<>>& v) {
    w.begin_object();
    for (const auto& [key, value] : v) {
      w.key(key);
      json::write(w, value);
    }
    w.end_object();
  }
};

// Enumerations without payload.
template <IsEnum T>
struct Codec<T> {
  [[nodiscard]] static std::expected<T, Error> read(Reader& r, Reader::NodeId n) {
    const auto& names = Enum<T>::names;
    auto i = read_enum_index(r, n, names.data(), names.size());
    if (!i) return std::unexpected(std::move(i).error());
    return static_cast<T>(*i);
  }
  template <class W>
  static void write(W& w, T v) {
    w.string(Enum<T>::names[static_cast<std::size_t>(v)]);
  }
};

template <IsEnum T>
std::string_view enum_text(T v) {
  return Enum<T>::names[static_cast<std::size_t>(v)];
}

// ---- records ----

namespace detail {

template <class T>
constexpr std::size_t field_count() {
  return std::tuple_size_v<std::decay_t<decltype(Record<T>::fields)>>;
}

// The record as default-constructed, whose members are the defaults of kDefaultWhenAbsent and
// kOmitWhenDefault fields.
template <class T>
const T& default_record() {
  static const T defaults{};
  return defaults;
}

template <class T, class M>
bool is_absent(const T& obj, const FieldDesc<T, M>& f) {
  if constexpr (IsOptionalT<M>::value) {
    return !(obj.*(f.member)).has_value() && !(f.flags & kNullWhenAbsent);
  } else if constexpr (std::is_enum_v<M> || std::is_arithmetic_v<M> || std::is_same_v<M, std::string>) {
    return (f.flags & kOmitWhenDefault) && obj.*(f.member) == default_record<T>().*(f.member);
  } else if constexpr (requires(const M& m) { { m.is_empty() } -> std::convertible_to<bool>; }) {
    return (f.flags & kOmitWhenEmpty) && (obj.*(f.member)).is_empty();
  } else {
    return false;
  }
}

// Writes the fields of a record (without braces), used by records and by tagged variants.
template <class T, class W>
void write_fields(W& w, const T& obj) {
  std::apply(
      [&](const auto&... f) {
        (([&] {
           if (is_absent(obj, f)) return;
           w.key(f.name);
           json::write(w, obj.*(f.member));
         }()),
         ...);
      },
      Record<T>::fields);
}

template <class T>
constexpr auto field_names() {
  return std::apply([](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.name...}; },
                    Record<T>::fields);
}

// Reads field `index` of `obj` from node `value`.
template <class T>
[[nodiscard]] std::expected<void, Error> read_field(Reader& r, T& obj, std::size_t index, Reader::NodeId value) {
  std::expected<void, Error> result;
  std::size_t i = 0;
  std::apply(
      [&](const auto&... f) {
        (([&] {
           if (i++ != index) return;
           using M = std::remove_cvref_t<decltype(obj.*(f.member))>;
           auto v = read_node<M>(r, value);
           if (!v)
             result = std::unexpected(std::move(v).error());
           else
             obj.*(f.member) = std::move(*v);
         }()),
         ...);
      },
      Record<T>::fields);
  return result;
}

template <class T>
constexpr bool field_optional(std::size_t index) {
  bool out = false;
  std::size_t i = 0;
  std::apply(
      [&](const auto&... f) {
        ((out = (i++ == index) ? IsOptionalT<std::remove_cvref_t<decltype(std::declval<T&>().*(f.member))>>::value
                               : out),
         ...);
      },
      Record<T>::fields);
  return out;
}

template <class T>
constexpr unsigned field_flags(std::size_t index) {
  unsigned out = 0;
  std::size_t i = 0;
  std::apply([&](const auto&... f) { ((out = (i++ == index) ? f.flags : out), ...); }, Record<T>::fields);
  return out;
}

// A record that declares `static constexpr bool skip_unknown = true` ignores undeclared keys.
template <class T>
constexpr bool skip_unknown() {
  if constexpr (requires { Record<T>::skip_unknown; })
    return Record<T>::skip_unknown;
  else
    return false;
}

// A record that declares `static constexpr bool object_only = true` has no positional form.
template <class T>
constexpr bool object_only() {
  if constexpr (requires { Record<T>::object_only; })
    return Record<T>::object_only;
  else
    return false;
}

// Entries of an object held aside while its tag is looked for.
struct Held {
  std::vector<std::pair<std::string_view, Reader::NodeId>> entries;
  std::uint32_t end = 0;  // where the object ended, for missing-key failures
};

template <class T>
[[nodiscard]] std::expected<T, Error> read_fields_from(Reader& r, const Held& held) {
  constexpr std::size_t N = field_count<T>();
  constexpr auto names = field_names<T>();
  T obj{};
  std::array<bool, N> seen{};
  for (const auto& [key, value] : held.entries) {
    std::size_t index = N;
    for (std::size_t i = 0; i < N; ++i)
      if (names[i] == key) index = i;
    if (index == N && skip_unknown<T>()) continue;
    // A repeated key names the object that holds it, as the parser's own refusal does.
    if (index != N && seen[index])
      return std::unexpected(r.error_at(held.end, fmt::format("duplicate field `{}`", excerpt(key))));
    r.push_key(key);
    if (index == N) {
      std::string msg = N == 0 ? fmt::format("unknown field `{}`, there are no fields", excerpt(key))
                               : fmt::format("unknown field `{}`, expected {}", excerpt(key),
                                             expected_list(names.data(), names.size()));
      return std::unexpected(r.error(value, std::move(msg)));
    }
    seen[index] = true;
    auto ok = read_field(r, obj, index, value);
    if (!ok) return std::unexpected(std::move(ok).error());
    r.pop();
  }
  for (std::size_t i = 0; i < N; ++i)
    if (!seen[i] && !field_optional<T>(i) && !(field_flags<T>(i) & kDefaultWhenAbsent))
      return std::unexpected(r.error_at(held.end, fmt::format("missing field `{}`", names[i])));
  return obj;
}

// Reads the positional form from elements [from, size) of array node n.
template <class T>
[[nodiscard]] std::expected<T, Error> read_fields_from_array(Reader& r, Reader::NodeId n, std::uint32_t from,
                                               std::string_view what) {
  constexpr std::size_t N = field_count<T>();
  const Document& d = r.doc();
  std::uint32_t count = d.size(n) - from;
  T obj{};
  for (std::size_t i = 0; i < N; ++i) {
    if (i >= count) {
      if (field_flags<T>(i) & kMayOmitInArray) continue;
      return std::unexpected(
          r.error(n, fmt::format("invalid length {}, expected {} with {} elements", count, what, N)));
    }
    r.push_index(from + i);
    auto ok = read_field(r, obj, i, d.element(n, from + static_cast<std::uint32_t>(i)));
    if (!ok) return std::unexpected(std::move(ok).error());
    r.pop();
  }
  if (count > N) {
    auto extra = d.element(n, from + static_cast<std::uint32_t>(N));
    return std::unexpected(r.error(extra, "trailing characters", Error::Kind::syntax));
  }
  return obj;
}

}  // namespace detail

template <IsRecord T>
struct Codec<T> {
  [[nodiscard]] static std::expected<T, Error> read(Reader& r, Reader::NodeId n) {
    const Document& d = r.doc();
    if (d.kind(n) == Kind::object) {
      detail::Held held;
      held.end = d.end_offset(n);
      held.entries.reserve(d.size(n));
      for (std::uint32_t i = 0; i < d.size(n); ++i) held.entries.emplace_back(d.key(n, i), d.element(n, i));
      return detail::read_fields_from<T>(r, held);
    }
    if (d.kind(n) == Kind::array && !detail::object_only<T>())
      return detail::read_fields_from_array<T>(r, n, 0, fmt::format("struct {}", Record<T>::name));
    return std::unexpected(
        r.error(n, fmt::format("invalid type: {}, expected struct {}", r.describe(n), Record<T>::name)));
  }
  template <class W>
  static void write(W& w, const T& v) {
    w.begin_object();
    detail::write_fields(w, v);
    w.end_object();
  }
};

// ---- tagged enumerations ----
//
// Tagged<T> declares: using Variant = std::variant<A, B, ...> (T converts to it and is built from
// each alternative); static constexpr std::string_view tag, name; names (one per alternative); and
// optionally static constexpr bool integer_tag_when_held = true. Each alternative is a Record.

namespace detail {

template <class T>
constexpr bool integer_tag_when_held() {
  if constexpr (requires { Tagged<T>::integer_tag_when_held; })
    return Tagged<T>::integer_tag_when_held;
  else
    return false;
}

template <class T, std::size_t I = 0>
[[nodiscard]] std::expected<T, Error> read_variant_held(Reader& r, std::size_t index, const Held& held) {
  using V = typename Tagged<T>::Variant;
  if constexpr (I == std::variant_size_v<V>) {
    return std::unexpected(r.error_at(held.end, "unknown variant"));
  } else {
    if (index != I) return read_variant_held<T, I + 1>(r, index, held);
    using A = std::variant_alternative_t<I, V>;
    auto v = read_fields_from<A>(r, held);
    if (!v) return std::unexpected(std::move(v).error());
    return T(std::in_place_index<I>, std::move(*v));
  }
}

template <class T, std::size_t I = 0>
[[nodiscard]] std::expected<T, Error> read_variant_array(Reader& r, std::size_t index, Reader::NodeId n) {
  using V = typename Tagged<T>::Variant;
  if constexpr (I == std::variant_size_v<V>) {
    return std::unexpected(r.error(n, "unknown variant"));
  } else {
    if (index != I) return read_variant_array<T, I + 1>(r, index, n);
    using A = std::variant_alternative_t<I, V>;
    auto v = read_fields_from_array<A>(r, n, 1, fmt::format("{} variant", Tagged<T>::name));
    if (!v) return std::unexpected(std::move(v).error());
    return T(std::in_place_index<I>, std::move(*v));
  }
}

}  // namespace detail

template <IsTagged T>
struct Codec<T> {
  [[nodiscard]] static std::expected<T, Error> read(Reader& r, Reader::NodeId n) {
    const Document& d = r.doc();
    const auto& names = Tagged<T>::names;
    struct HeldScope {
      Reader& reader;
      explicit HeldScope(Reader& held_reader) : reader(held_reader) { ++reader.held; }
      ~HeldScope() { --reader.held; }
    };
    if (d.kind(n) == Kind::array) {
      if (d.size(n) == 0)
        return std::unexpected(r.error(n, fmt::format("invalid length 0, expected tuple variant {}", Tagged<T>::name)));
      r.push_index(0);
      auto index = read_enum_index(r, d.element(n, 0), names.data(), names.size());
      if (!index) return std::unexpected(std::move(index).error());
      r.pop();
      HeldScope scope(r);
      return detail::read_variant_array<T>(r, *index, n);
    }
    if (d.kind(n) != Kind::object)
      return std::unexpected(r.error(n, fmt::format("invalid type: {}, expected {}", r.describe(n), Tagged<T>::name)));
    const bool allow_integer = detail::integer_tag_when_held<T>() && r.held > 0;
    std::optional<std::size_t> index;
    detail::Held held;
    held.end = d.end_offset(n);
    for (std::uint32_t i = 0; i < d.size(n); ++i) {
      auto key = d.key(n, i);
      auto value = d.element(n, i);
      if (key != Tagged<T>::tag) {
        held.entries.emplace_back(key, value);
        continue;
      }
      if (index) return std::unexpected(r.error_at(held.end, fmt::format("duplicate field `{}`", excerpt(key))));
      r.push_key(key);
      if (allow_integer && d.kind(value) == Kind::unsigned_int) {
        std::uint64_t v = d.unsigned_int(value);
        if (v >= names.size())
          return std::unexpected(r.error(value, fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < {}", v, names.size())));
        index = static_cast<std::size_t>(v);
      } else if (d.kind(value) == Kind::string) {
        auto text = d.string(value);
        for (std::size_t k = 0; k < names.size(); ++k)
          if (names[k] == text) index = k;
        if (!index)
          return std::unexpected(r.error(value, fmt::format("unknown variant `{}`, expected {}", text,
                                                            expected_list(names.data(), names.size()))));
      } else {
        return std::unexpected(r.error(value, fmt::format("invalid type: {}, expected variant identifier", r.describe(value))));
      }
      r.pop();
    }
    if (!index) return std::unexpected(r.error_at(held.end, fmt::format("missing field `{}`", Tagged<T>::tag)));
    HeldScope scope(r);
    return detail::read_variant_held<T>(r, *index, held);
  }

  template <class W>
  static void write(W& w, const T& v) {
    const typename Tagged<T>::Variant& var = v;
    w.begin_object();
    w.key(Tagged<T>::tag);
    w.string(Tagged<T>::names[var.index()]);
    std::visit([&](const auto& alt) { detail::write_fields(w, alt); }, var);
    w.end_object();
  }
};

}  // namespace base::json
