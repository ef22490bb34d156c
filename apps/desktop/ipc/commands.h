// The IPC command table: the commands the pages may send, the window each belongs to, where it
// runs and the arguments it takes (camelCase keys, in the order they are read). Built once from
// the compiled-in schema (schema.h) on first use, and fixed from then on; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace shell::commands {

enum class RunsOn { main_thread, task };

enum class Type {
  uuid,       // a string that parses as a UUID
  string,
  boolean,
  number,     // any JSON number, as a 64-bit float
  integer,    // a JSON integer token from 0 to 2^64-1
  count,      // a JSON integer token from 0 to 2^32-1
  bool_map,   // an object whose values are booleans
  any,        // any JSON value, passed on unchanged
  record,     // an object read by its owner's strict rules once that owner exists
  list,       // an array read by its owner's rules
};

struct Arg {
  std::string_view key;
  Type type;
  bool required = true;
};

struct Command {
  std::string_view name;
  std::string_view window;  // "main", "tray-menu" or "overlay"
  RunsOn runs_on;
  std::span<const Arg> args;
};

// The command of that exact name, or nullptr.
const Command* find(std::string_view name);
std::span<const Command> all();

}  // namespace shell::commands
