// The tray menu as rows: the row model, the complete menu for one Facts record, and the rows' JSON
// form that the menu page draws. The page never invents an id: every id it can send back is made
// here. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/desktop/tray/menu/facts.h"
#include "base/json/document.h"

namespace shell::tray {

struct Entry;

namespace kind {
struct Action {
  friend bool operator==(const Action&, const Action&) = default;
};
struct Check {
  bool checked = false;
  friend bool operator==(const Check&, const Check&) = default;
};
struct Switch {
  bool checked = false;  // on
  friend bool operator==(const Switch&, const Switch&) = default;
};
struct Submenu {
  std::vector<Entry> rows;
};
bool operator==(const Submenu& a, const Submenu& b);
struct Divider {
  friend bool operator==(const Divider&, const Divider&) = default;
};
struct Status {
  std::optional<std::uint64_t> since_ms;
  std::string_view tone;
  friend bool operator==(const Status&, const Status&) = default;
};
struct Heading {
  std::optional<std::uint64_t> at_ms;
  friend bool operator==(const Heading&, const Heading&) = default;
};
}  // namespace kind

using Kind = std::variant<kind::Action, kind::Check, kind::Switch, kind::Submenu, kind::Divider, kind::Status,
                          kind::Heading>;

// One menu row. An Action without an id is a note: a line of text that cannot be activated.
struct Entry {
  Kind kind = kind::Action{};
  std::string id;
  std::string label;
  std::string detail;
  std::string_view icon;
  bool keys = false;  // `detail` is a shortcut, drawn as key caps
  bool enabled = true;

  static Entry act(std::string id, std::string label);
  static Entry check(std::string id, std::string label, bool checked);
  static Entry switch_(std::string id, std::string label, bool on);
  friend bool operator==(const Entry&, const Entry&) = default;
};

// Defined once Entry is complete.
inline bool kind::operator==(const Submenu& a, const Submenu& b) { return a.rows == b.rows; }

// The whole menu for `facts`, top level first; submenus carry their rows.
std::vector<Entry> plan(const Facts& facts);

// One JSON object per row, recursing into submenus; members are those of the row's kind.
base::json::Value rows(const std::vector<Entry>& entries);

// The non-empty texts among the first `n`, joined by " · ".
std::string status_row(const std::vector<std::string>& texts, std::size_t n);

}  // namespace shell::tray
