// The stored form of the snapshot and the records kept beside it, as the local sync state, its
// rollback images and receipts hold them: objects with keys in declaration order, absent optional
// values written as null. Reading ignores keys a record does not declare (a later version may add
// some), and refuses a missing required key or a key given twice. A mode profile is the array
// [id, kind]. Pure; any thread.
#pragma once

#include <string>
#include <utility>

#include "apps/api/account_sync/portable/portable.h"
#include "base/json/codec.h"

template <>
struct base::json::Codec<std::pair<std::string, std::string>> {
  [[nodiscard]] static std::expected<std::pair<std::string, std::string>, Error> read(Reader& r, Reader::NodeId n) {
    const Document& d = r.doc();
    if (d.kind(n) != Kind::array || d.size(n) != 2)
      return std::unexpected(r.error(n, fmt::format("invalid value: {}, expected [id, kind]", r.describe(n))));
    auto first = read_string(r, d.element(n, 0));
    if (!first) return std::unexpected(std::move(first).error());
    auto second = read_string(r, d.element(n, 1));
    if (!second) return std::unexpected(std::move(second).error());
    return std::pair{std::move(*first), std::move(*second)};
  }
  template <class W>
  static void write(W& w, const std::pair<std::string, std::string>& v) {
    w.begin_array();
    w.string(v.first);
    w.string(v.second);
    w.end_array();
  }
};

template <>
struct base::json::Record<account_sync::portable::SuperPolish> {
  using T = account_sync::portable::SuperPolish;
  static constexpr std::string_view name = "SuperPolish";
  static constexpr bool skip_unknown = true;
  static constexpr bool object_only = true;
  static constexpr auto fields =
      std::make_tuple(field("instructions", &T::instructions), field("formatting", &T::formatting));
};

template <>
struct base::json::Record<account_sync::portable::Modes> {
  using T = account_sync::portable::Modes;
  static constexpr std::string_view name = "Modes";
  static constexpr bool skip_unknown = true;
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(field("active", &T::active), field("profiles", &T::profiles),
                                                 field("super_polish", &T::super_polish, kNullWhenAbsent));
};

template <>
struct base::json::Record<account_sync::portable::Local> {
  using T = account_sync::portable::Local;
  static constexpr std::string_view name = "Local";
  static constexpr bool skip_unknown = true;
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(field("settings", &T::settings), field("vocabulary", &T::vocabulary),
                                                 field("modes", &T::modes, kNullWhenAbsent));
};

template <>
struct base::json::Record<account_sync::portable::Theme> {
  using T = account_sync::portable::Theme;
  static constexpr std::string_view name = "Theme";
  static constexpr bool skip_unknown = true;
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(field("id", &T::id), field("kind", &T::kind));
};

template <>
struct base::json::Record<account_sync::portable::Shadow> {
  using T = account_sync::portable::Shadow;
  static constexpr std::string_view name = "Shadow";
  static constexpr bool skip_unknown = true;
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(field("value", &T::value), field("reason", &T::reason),
                                                 field("local", &T::local, kNullWhenAbsent));
};
