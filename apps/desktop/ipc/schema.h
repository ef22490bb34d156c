// The IPC schema (schema.json, compiled in): every command a page may call with its window, thread
// and arguments, every `quillo-*` event with its payload, and the records they carry. The pages
// generate their typed invoke/listen from the same file, so both ends agree by construction.
//
// load() reads a document strictly (unknown, missing and repeated keys refused) and then checks
// what the grammar cannot: known types, windows and threads, names given once, and every record a
// slot names declared. embedded() is the compiled-in document, read on first use; a document that
// fails is a programming error and stops the process with the reason. Pure; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::schema {

// One typed slot: a command's argument, a record's field, a command's result or an event's payload.
// `key` is empty for results and payloads.
struct Slot {
  std::string key;
  std::string type;
  std::optional<std::string> record;  // the record definition of a record, or of a list's items
  bool required = true;               // an argument or field that may be absent (or, for an argument, null)
  bool nullable = false;              // a field or result that may be null
  std::optional<std::vector<std::string>> values;  // the only texts a string may hold
};

struct CommandDoc {
  std::string name;
  std::string window;   // "main", "tray-menu" or "overlay"
  std::string runs_on;  // "main_thread" or "task"
  std::vector<Slot> args;
  std::optional<Slot> result;
};

struct EventDoc {
  std::string name;
  std::string window;
  Slot payload;
  std::optional<std::string> about;
};

struct RecordDoc {
  std::string about;
  bool open = false;  // may carry keys it does not declare
  std::vector<Slot> fields;
};

struct Schema {
  std::string about;
  std::uint64_t version = 0;
  std::vector<CommandDoc> commands;  // in table order
  std::vector<EventDoc> events;
  std::map<std::string, RecordDoc, std::less<>> records;

  const CommandDoc* command(std::string_view name) const;
  const EventDoc* event(std::string_view name) const;
  const RecordDoc* record(std::string_view name) const;
};

// The schema in `text`, or why it is not one ("commands[3].args[0]: unknown type ...").
[[nodiscard]] std::expected<Schema, std::string> load(std::string_view text);

// The compiled-in schema, read once.
const Schema& embedded();

}  // namespace shell::schema
