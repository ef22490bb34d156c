#include "apps/desktop/storage/recording.h"

namespace storage {
namespace {

template <class T>
std::optional<T> read_record(std::string_view text) {
  auto v = base::json::read<T>(text);
  if (!v.has_value()) return std::nullopt;
  return std::move(*v);
}

}  // namespace

std::string_view capture_state_text(CaptureState state) { return base::json::enum_text(state); }

std::string to_json(const Recording& rec) { return base::json::to_text(rec); }

std::string to_json(const PreparedStamp& stamp) { return base::json::to_text(stamp); }

std::optional<Recording> recording_from_json(std::string_view text) { return read_record<Recording>(text); }

std::optional<PreparedStamp> stamp_from_json(std::string_view text) { return read_record<PreparedStamp>(text); }

}  // namespace storage
