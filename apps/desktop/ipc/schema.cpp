/*
 * Turns the schema's JSON text into the structs of schema.h and refuses a document whose parts do
 * not fit together. The Record specialisations map JSON keys to members; load() reads with them
 * and then runs check(), which walks commands, events and records and passes their slots to
 * check_slot(). The first problem ends the walk, and its message names the place. embedded() sends
 * the compiled-in text through the same load(), and the lookup methods return pointers into the
 * Schema they are called on.
 */
#include "apps/desktop/ipc/schema.h"

#include <algorithm>
#include <array>
#include <set>

#include <fmt/format.h>

#include "base/check.h"
#include "base/json/codec.h"

namespace base::json {
// A key marked kDefaultWhenAbsent keeps the struct's default when left out: required stays true,
// nullable false, key empty. A missing key is therefore no reading error; check_slot() decides
// whether the slot needed one. The std::optional members may be left out without the mark.
template <>
struct Record<shell::schema::Slot> {
  using T = shell::schema::Slot;
  static constexpr std::string_view name = "Slot";
  static constexpr bool object_only = true;
  static constexpr auto fields =
      std::make_tuple(field("key", &T::key, kDefaultWhenAbsent), field("type", &T::type), field("record", &T::record),
                      field("required", &T::required, kDefaultWhenAbsent),
                      field("nullable", &T::nullable, kDefaultWhenAbsent), field("values", &T::values));
};
template <>
struct Record<shell::schema::CommandDoc> {
  using T = shell::schema::CommandDoc;
  static constexpr std::string_view name = "Command";
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(field("name", &T::name), field("window", &T::window),
                                                 field("runs_on", &T::runs_on), field("args", &T::args),
                                                 field("result", &T::result));
};
template <>
struct Record<shell::schema::EventDoc> {
  using T = shell::schema::EventDoc;
  static constexpr std::string_view name = "Event";
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(field("name", &T::name), field("window", &T::window),
                                                 field("payload", &T::payload), field("about", &T::about));
};
template <>
struct Record<shell::schema::RecordDoc> {
  using T = shell::schema::RecordDoc;
  static constexpr std::string_view name = "Record";
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(field("about", &T::about), field("open", &T::open, kDefaultWhenAbsent),
                                                 field("fields", &T::fields));
};
// No member is marked kDefaultWhenAbsent, so a document without events or records must still give
// them, as an empty list or object.
template <>
struct Record<shell::schema::Schema> {
  using T = shell::schema::Schema;
  static constexpr std::string_view name = "Schema";
  static constexpr bool object_only = true;
  static constexpr auto fields =
      std::make_tuple(field("about", &T::about), field("version", &T::version), field("commands", &T::commands),
                      field("events", &T::events), field("records", &T::records));
};
}  // namespace base::json

namespace shell::schema {
namespace {

// Serves fields, results and payloads too; "null" is missing because check_slot() allows it only
// outside arguments. Keep the count equal to the names: a larger one would add an empty name, and
// one_of() would then accept "" as a type.
constexpr std::array<std::string_view, 10> kArgumentTypes = {"uuid", "string", "boolean", "number", "integer",
                                                             "count", "bool_map", "any", "record", "list"};
constexpr std::array<std::string_view, 3> kWindows = {"main", "tray-menu", "overlay"};
constexpr std::array<std::string_view, 2> kThreads = {"main_thread", "task"};

// The included file is the initialiser itself, so it must hold string literals and nothing else.
constexpr std::string_view kDocument =
#include "apps/desktop/ipc/schema.json.inc"
    ;

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Where a slot stands decides its rules: an argument and a field need a key, while a value (a
// command's result or an event's payload) must have none.
enum class Place { argument, field, value };

// Checks one slot by itself, apart from the lookup of the record it names. `where` opens each
// message, as in "commands[0] (go).args[0]: needs a key".
std::expected<void, std::string> check_slot(const Schema& s, const std::string& where, const Slot& slot, Place place) {
  const bool known = one_of(kArgumentTypes, slot.type) || (place != Place::argument && slot.type == "null");
  if (!known) return std::unexpected(fmt::format("{}: unknown type \"{}\"", where, slot.type));
  // Refuses both mistakes at once: a value with a key (true != false) and an argument or field
  // without one (false != true).
  if ((place == Place::value) != slot.key.empty())
    return std::unexpected(fmt::format("{}: {}", where, place == Place::value ? "a value has no key" : "needs a key"));
  // An argument that may be null has one spelling, required false, so nullable is refused here
  // even when required is false as well.
  if (place == Place::argument && slot.nullable)
    return std::unexpected(fmt::format("{}: an argument that may be null says required false", where));
  // Naming a record is optional, even for a record or a list. The name is only looked up and not
  // followed, so records may refer to each other or to themselves.
  if (slot.record) {
    if (slot.type != "record" && slot.type != "list")
      return std::unexpected(fmt::format("{}: only a record or a list names a record", where));
    if (!s.record(*slot.record)) return std::unexpected(fmt::format("{}: no record \"{}\"", where, *slot.record));
  }
  // An empty list is refused as well, since no text could satisfy it.
  if (slot.values && (slot.type != "string" || slot.values->empty()))
    return std::unexpected(fmt::format("{}: values belong to a string", where));
  return {};
}

std::expected<void, std::string> check(const Schema& s) {
  if (s.version != 1) return std::unexpected(fmt::format("version {} is not 1", s.version));
  // Holds views into the schema's own strings, which stay put because the schema is const here.
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < s.commands.size(); ++i) {
    const auto& c = s.commands[i];
    const auto where = fmt::format("commands[{}] ({})", i, c.name);
    // insert() reports false in `second` when the name is already there, so the later of two equal
    // names is the one reported.
    if (c.name.empty() || !names.insert(c.name).second)
      return std::unexpected(fmt::format("{}: the name is empty or given twice", where));
    if (!one_of(kWindows, c.window)) return std::unexpected(fmt::format("{}: unknown window \"{}\"", where, c.window));
    if (!one_of(kThreads, c.runs_on))
      return std::unexpected(fmt::format("{}: unknown runs_on \"{}\"", where, c.runs_on));
    // New for each command: two commands may share a key, one command may not repeat it.
    std::set<std::string_view> keys;
    for (std::size_t a = 0; a < c.args.size(); ++a) {
      const auto at = fmt::format("{}.args[{}]", where, a);
      if (auto ok = check_slot(s, at, c.args[a], Place::argument); !ok) return ok;
      if (!keys.insert(c.args[a].key).second) return std::unexpected(fmt::format("{}: key given twice", at));
    }
    if (c.result) {
      if (auto ok = check_slot(s, where + ".result", *c.result, Place::value); !ok) return ok;
    }
  }
  // Commands and events are separate name spaces, so an event may bear a command's name.
  names.clear();
  for (std::size_t i = 0; i < s.events.size(); ++i) {
    const auto& e = s.events[i];
    const auto where = fmt::format("events[{}] ({})", i, e.name);
    if (e.name.empty() || !names.insert(e.name).second)
      return std::unexpected(fmt::format("{}: the name is empty or given twice", where));
    if (!one_of(kWindows, e.window)) return std::unexpected(fmt::format("{}: unknown window \"{}\"", where, e.window));
    if (auto ok = check_slot(s, where + ".payload", e.payload, Place::value); !ok) return ok;
  }
  // Record names need no check for repeats, being the keys of a map.
  for (const auto& [name, record] : s.records) {
    std::set<std::string_view> keys;
    for (std::size_t f = 0; f < record.fields.size(); ++f) {
      const auto at = fmt::format("records.{}.fields[{}]", name, f);
      if (auto ok = check_slot(s, at, record.fields[f], Place::field); !ok) return ok;
      if (!keys.insert(record.fields[f].key).second) return std::unexpected(fmt::format("{}: key given twice", at));
    }
  }
  return {};
}

// Returns a pointer into the list, or null when no entry has the name. It holds only as long as
// the list is neither changed nor destroyed.
template <class T>
const T* named(const std::vector<T>& list, std::string_view name) {
  auto it = std::find_if(list.begin(), list.end(), [&](const T& entry) { return entry.name == name; });
  return it == list.end() ? nullptr : &*it;
}

}  // namespace

const CommandDoc* Schema::command(std::string_view name) const { return named(commands, name); }
const EventDoc* Schema::event(std::string_view name) const { return named(events, name); }
const RecordDoc* Schema::record(std::string_view name) const {
  // The map's std::less<> lets find() take the string_view directly, without building a
  // std::string.
  auto it = records.find(name);
  return it == records.end() ? nullptr : &it->second;
}

// Reading comes first because check() relies on a complete Schema. Either step can refuse, and the
// caller gets the text of the first failure.
std::expected<Schema, std::string> load(std::string_view text) {
  auto read = base::json::read<Schema>(text);
  if (!read) return std::unexpected(read.error().with_path());
  if (auto ok = check(*read); !ok) return std::unexpected(std::move(ok).error());
  return std::move(*read);
}

const Schema& embedded() {
  // Never destroyed: the command table points into it, and a call may still come in while other
  // statics are torn down at exit.
  static const Schema& schema = *[] {
    auto loaded = load(kDocument);
    PZ_CHECK(loaded.has_value(), "apps/desktop/ipc/schema.json: " + loaded.error());
    return new Schema(std::move(*loaded));
  }();
  return schema;
}

}  // namespace shell::schema
