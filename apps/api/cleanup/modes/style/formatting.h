// A mode's writing-style preferences and the prompt sentences they become. The text is part of
// what the text model is told, so it is fixed byte for byte. Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json/codec.h"

namespace cleanup::modes::style {

enum class Rewrite : std::uint8_t { light, polished, concise };
// The output layout of a mode (nothing to do with the folder layout of the settings).
enum class Layout : std::uint8_t { automatic, single_line };

struct Formatting {
  Rewrite rewrite = Rewrite::polished;
  Layout layout = Layout::automatic;
  // With the single-line layout enumerations stay inline whatever this says.
  bool lists = true;
  bool remove_fillers = true;
  bool self_corrections = true;
  bool spoken_punctuation = true;

  // Seven lines joined by line feeds (none at either end): one per preference, then the closing
  // paragraph with worked examples. Never fails.
  std::string instructions() const;

  friend bool operator==(const Formatting&, const Formatting&) = default;
};

}  // namespace cleanup::modes::style

template <>
struct base::json::Enum<cleanup::modes::style::Rewrite> {
  static constexpr std::array<std::string_view, 3> names = {"light", "polished", "concise"};
};
template <>
struct base::json::Enum<cleanup::modes::style::Layout> {
  static constexpr std::array<std::string_view, 2> names = {"automatic", "single_line"};
};
// Every key may be absent and takes its default, so `{}` is the default formatting.
template <>
struct base::json::Record<cleanup::modes::style::Formatting> {
  using T = cleanup::modes::style::Formatting;
  static constexpr std::string_view name = "Formatting";
  static constexpr unsigned kDefaulted = kDefaultWhenAbsent | kMayOmitInArray;
  static constexpr auto fields = std::make_tuple(
      field("rewrite", &T::rewrite, kDefaulted), field("layout", &T::layout, kDefaulted),
      field("lists", &T::lists, kDefaulted), field("remove_fillers", &T::remove_fillers, kDefaulted),
      field("self_corrections", &T::self_corrections, kDefaulted),
      field("spoken_punctuation", &T::spoken_punctuation, kDefaulted));
};
