/*
 * Holds the untemplated parts of the records: the field-by-field check behind
 * conforms_to_command() and conforms_to_event(), and the conversion of a capture status into its
 * payload.
 */
#include "apps/desktop/ipc/records.h"

#include <algorithm>

namespace shell::records::detail {

std::expected<void, std::string> compare(std::string_view what, std::span<const Declared> fields,
                                         std::span<const schema::Slot> slots, bool (*optional)(const schema::Slot&)) {
  // Must come first: the loop indexes slots by the position in fields.
  if (fields.size() != slots.size())
    return std::unexpected(fmt::format("{}: {} fields in the struct, {} in the schema", what, fields.size(), slots.size()));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto& field = fields[i];
    const auto& slot = slots[i];
    // Keys are matched by position, so two swapped keys fail at the first one.
    if (field.key != slot.key)
      return std::unexpected(fmt::format("{}: field {} is `{}` in the struct, `{}` in the schema", what, i, field.key, slot.key));
    // One member type may serve several schema types: a std::string fits a "uuid" slot, but a
    // base::Uuid does not fit a "string" slot.
    if (std::find(field.types.begin(), field.types.end(), slot.type) == field.types.end())
      return std::unexpected(fmt::format("{}.{}: the struct cannot hold a {}", what, slot.key, slot.type));
    // The flags differ here, so the struct's flag alone tells which side is optional.
    if (field.optional != optional(slot))
      return std::unexpected(fmt::format("{}.{}: optional in {} only", what, slot.key, field.optional ? "the struct" : "the schema"));
  }
  return {};
}

}  // namespace shell::records::detail

namespace shell::records {

CaptureStatus CaptureStatus::of(const ::capture::Status& s) {
  // Designated initializers must keep the struct's declaration order.
  return CaptureStatus{.active = s.active,
                       .id = s.id ? std::optional<std::string>(s.id->to_string()) : std::nullopt,
                       .elapsed = s.elapsed,
                       .saved_bytes = s.saved_bytes,
                       .error = s.error,
                       .rms = s.rms,
                       .peak = s.peak,
                       .level_sequence = s.level_sequence,
                       .drain_confirmed = s.drain_confirmed,
                       .listening = s.listening};
}

}  // namespace shell::records
