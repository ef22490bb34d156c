// Decoding of an IPC call's JSON arguments by its command's table entry: each declared key is
// looked up (keys the command does not take are ignored), checked against its type and handed on;
// an absent or null optional key becomes null. Refusals name the command and the key. Pure; any
// thread (the dispatcher decodes task commands on the runtime, never on the main thread).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "apps/desktop/ipc/commands.h"
#include "base/json/document.h"

namespace shell::arguments {

// An object with every declared key: its value (UUIDs in their canonical lower-case text), or null.
std::expected<base::json::Value, std::string> decode(const commands::Command& command, std::string_view args_json);

}  // namespace shell::arguments
