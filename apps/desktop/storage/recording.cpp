/*
 * Converts recordings and prepared-copy stamps to JSON text and back, with keys and their order
 * taken from the field tables in the header.
 */
#include "apps/desktop/storage/recording.h"

namespace storage {
namespace {

// Shared by both readers; a parse error is flattened to one string that includes the path of the
// offending field.
template <class T>
std::expected<T, std::string> read_record(std::string_view text) {
  auto v = base::json::read<T>(text);
  if (!v.has_value()) return std::unexpected(v.error().with_path());
  return std::move(*v);
}

}  // namespace

std::string_view capture_state_text(CaptureState state) { return base::json::enum_text(state); }

std::string to_json(const Recording& rec) { return base::json::to_text(rec); }

std::string to_json(const PreparedStamp& stamp) { return base::json::to_text(stamp); }

std::expected<Recording, std::string> recording_from_json(std::string_view text) {
  return read_record<Recording>(text);
}

std::expected<PreparedStamp, std::string> stamp_from_json(std::string_view text) {
  return read_record<PreparedStamp>(text);
}

}  // namespace storage
