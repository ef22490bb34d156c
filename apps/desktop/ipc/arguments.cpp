/*
 * Turns the JSON text of a call into an object holding the keys its command declares. decode
 * parses the text, walks the command's argument list and passes each value it finds to read, which
 * checks the kind and converts it. The first problem ends the decoding with a sentence that
 * describes it, so no partial object is returned.
 */
#include "apps/desktop/ipc/arguments.h"

#include <limits>
#include <optional>

#include <fmt/format.h>

#include "base/uuid.h"

namespace shell::arguments {
namespace {

using base::json::Document;
using base::json::Kind;
using commands::Type;

// Problems with the whole text rather than with one argument pass an empty key.
std::string invalid(const commands::Command& command, std::string_view key, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command.name, reason);
}

// The value for `type`, or the reason it cannot be one.
std::expected<base::json::Value, std::string> read(const Document& doc, Document::NodeId n, Type type) {
  const Kind kind = doc.kind(n);
  switch (type) {
    case Type::uuid: {
      if (kind != Kind::string) return std::unexpected("expected a UUID string");
      auto id = base::Uuid::parse(doc.string(n));
      if (!id) return std::unexpected("invalid UUID");
      // Rewritten from the parsed id, so later code sees one spelling whichever form was sent.
      return id->to_string();
    }
    case Type::string:
      if (kind != Kind::string) return std::unexpected("expected a string");
      return std::string(doc.string(n));
    case Type::boolean:
      if (kind != Kind::boolean) return std::unexpected("expected a boolean");
      return doc.boolean(n);
    case Type::number:
      if (kind == Kind::floating) return doc.floating(n);
      // Whole numbers are widened to double; above 2^53 some of them have no exact double, so the
      // value can be rounded.
      if (kind == Kind::unsigned_int) return static_cast<double>(doc.unsigned_int(n));
      if (kind == Kind::negative) return static_cast<double>(doc.negative(n));
      return std::unexpected("expected a number");
    case Type::integer:
    case Type::count: {
      // The token's form decides, not its value: 1e2 is refused although it equals 100.
      if (kind != Kind::unsigned_int) return std::unexpected("expected an unsigned integer");
      const auto value = doc.unsigned_int(n);
      // 4294967295 passes as a count and 4294967296 does not; an integer skips this test.
      if (type == Type::count && value > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected("integer out of range");
      return value;
    }
    case Type::bool_map: {
      if (kind != Kind::object) return std::unexpected("expected an object of booleans");
      for (std::uint32_t i = 0; i < doc.size(n); ++i) {
        if (doc.kind(doc.element(n, i)) != Kind::boolean) return std::unexpected("expected an object of booleans");
      }
      return doc.to_value(n);
    }
    case Type::any:
      return doc.to_value(n);
    case Type::record:
      if (kind != Kind::object) return std::unexpected("expected an object");
      return doc.to_value(n);
    case Type::list:
      if (kind != Kind::array) return std::unexpected("expected an array");
      return doc.to_value(n);
  }
  // Reached only if type holds none of the listed values, since each case returns.
  return std::unexpected("unknown type");
}

}  // namespace

std::expected<base::json::Value, std::string> decode(const commands::Command& command, std::string_view args_json) {
  // Empty text stands for a call without arguments; it is still refused if the command requires a
  // key.
  auto doc = Document::parse(args_json.empty() ? std::string_view("{}") : args_json);
  if (!doc) return std::unexpected(invalid(command, "", doc.error().message));
  const auto root = doc->root();
  if (doc->kind(root) != Kind::object) return std::unexpected(invalid(command, "", "expected an argument object"));
  base::json::Value decoded = base::json::Value::object();
  for (const auto& arg : command.args) {
    std::optional<Document::NodeId> found;
    for (std::uint32_t i = 0; i < doc->size(root); ++i) {
      if (doc->key(root, i) == arg.key) found = doc->element(root, i);
    }
    // Null counts as absent for optional keys only. A required null goes on to read, where
    // Type::any accepts it and Type::uuid refuses it.
    if (!found || (!arg.required && doc->kind(*found) == Kind::null)) {
      if (arg.required) return std::unexpected(fmt::format("command {} missing required key {}", command.name, arg.key));
      decoded[std::string(arg.key)] = nullptr;
      continue;
    }
    auto value = read(*doc, *found, arg.type);
    if (!value) return std::unexpected(invalid(command, arg.key, value.error()));
    decoded[std::string(arg.key)] = std::move(*value);
  }
  return decoded;
}

}  // namespace shell::arguments
