/*
 * Converts the embedded schema into a lookup table of commands. The first call to find or all
 * builds it through table(), and later calls read the same unchanging object, so returned pointers
 * and spans stay valid until the process ends.
 */
#include "apps/desktop/ipc/commands.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "apps/desktop/ipc/schema.h"
#include "base/check.h"

namespace shell::commands {
namespace {

// A new Type needs an entry here and a case in read in arguments.cpp.
constexpr std::array<std::pair<std::string_view, Type>, 10> kTypes = {{
    {"uuid", Type::uuid},
    {"string", Type::string},
    {"boolean", Type::boolean},
    {"number", Type::number},
    {"integer", Type::integer},
    {"count", Type::count},
    {"bool_map", Type::bool_map},
    {"any", Type::any},
    {"record", Type::record},
    {"list", Type::list},
}};

Type type_named(std::string_view name) {
  auto it = std::find_if(kTypes.begin(), kTypes.end(), [&](const auto& entry) { return entry.first == name; });
  // The schema's loader refuses any other argument type.
  PZ_CHECK(it != kTypes.end(), name);
  return it->second;
}

// The table's views point into the embedded schema, which lives as long as the process.
struct Table {
  std::vector<std::vector<Arg>> args;
  std::vector<Command> commands;
};

Table build(const schema::Schema& schema) {
  Table table;
  table.args.reserve(schema.commands.size());
  table.commands.reserve(schema.commands.size());
  for (const auto& doc : schema.commands) {
    auto& args = table.args.emplace_back();
    for (const auto& arg : doc.args) args.push_back(Arg{arg.key, type_named(arg.type), arg.required});
    // Any text other than main_thread selects the task runtime.
    const auto runs_on = doc.runs_on == "main_thread" ? RunsOn::main_thread : RunsOn::task;
    // The span points into the buffer of args, so it is taken after the last push_back. Moving the
    // Table keeps that buffer; the spans in a copy would still point at the original's.
    table.commands.push_back(Command{doc.name, doc.window, runs_on, args});
  }
  return table;
}

// Never destroyed, like the schema it points into.
const Table& table() {
  // The static's initialiser runs once even when several threads arrive together.
  static const Table& built = *new Table(build(schema::embedded()));
  return built;
}

}  // namespace

const Command* find(std::string_view name) {
  const auto& commands = table().commands;
  auto it = std::find_if(commands.begin(), commands.end(), [&](const Command& c) { return c.name == name; });
  return it == commands.end() ? nullptr : &*it;
}

std::span<const Command> all() { return table().commands; }

}  // namespace shell::commands
