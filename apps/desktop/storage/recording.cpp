#include "apps/desktop/storage/recording.h"

#include <array>
#include <limits>

#include "apps/desktop/storage/internal/json_object.h"
#include "base/json/codec.h"
#include "base/json/writer.h"

namespace storage {
namespace {

using base::json::Reader;
using internal::read_object;

constexpr std::array<std::string_view, 3> kStates = {"capturing", "complete", "interrupted"};

template <class T>
bool read_unsigned(Reader& r, Reader::NodeId n, T& out) {
  auto v = base::json::read_u64(r, n);
  if (!v.has_value() || *v > std::numeric_limits<T>::max()) return false;
  out = static_cast<T>(*v);
  return true;
}

bool read_string(Reader& r, Reader::NodeId n, std::string& out) {
  auto v = base::json::read_string(r, n);
  if (!v.has_value()) return false;
  out = std::move(*v);
  return true;
}

}  // namespace

std::string_view capture_state_text(CaptureState state) { return kStates[static_cast<std::size_t>(state)]; }

std::string to_json(const Recording& rec) {
  std::string out;
  base::json::TextWriter w(out);
  w.begin_object();
  w.key("id"), w.string(rec.id.to_string());
  w.key("created_at_ms"), w.unsigned_int(rec.created_at_ms);
  w.key("input_language"), w.string(rec.input_language);
  w.key("duration_ms"), w.unsigned_int(rec.duration_ms);
  w.key("byte_length"), w.unsigned_int(rec.byte_length);
  w.key("mime_type"), w.string(rec.mime_type);
  w.key("capture_state"), w.string(capture_state_text(rec.capture_state));
  w.key("chunk_count"), w.unsigned_int(rec.chunk_count);
  if (rec.sample_rate) w.key("sample_rate"), w.unsigned_int(*rec.sample_rate);
  if (rec.channels) w.key("channels"), w.unsigned_int(*rec.channels);
  w.end_object();
  return out;
}

std::string to_json(const PreparedStamp& stamp) {
  std::string out;
  base::json::TextWriter w(out);
  w.begin_object();
  w.key("source_bytes"), w.unsigned_int(stamp.source_bytes);
  w.key("pcm_bytes"), w.unsigned_int(stamp.pcm_bytes);
  w.key("complete"), w.boolean(stamp.complete);
  w.end_object();
  return out;
}

std::optional<Recording> recording_from_json(std::string_view text) {
  Recording rec;
  unsigned seen = 0;  // one bit per required key
  const bool ok = read_object(text, [&](Reader& r, std::string_view key, Reader::NodeId n) {
    if (key == "id") {
      auto id = base::json::read_uuid(r, n);
      if (!id.has_value()) return false;
      rec.id = *id;
      seen |= 1u << 0;
    } else if (key == "created_at_ms") {
      seen |= 1u << 1;
      return read_unsigned(r, n, rec.created_at_ms);
    } else if (key == "input_language") {
      seen |= 1u << 2;
      return read_string(r, n, rec.input_language);
    } else if (key == "duration_ms") {
      seen |= 1u << 3;
      return read_unsigned(r, n, rec.duration_ms);
    } else if (key == "byte_length") {
      seen |= 1u << 4;
      return read_unsigned(r, n, rec.byte_length);
    } else if (key == "mime_type") {
      seen |= 1u << 5;
      return read_string(r, n, rec.mime_type);
    } else if (key == "capture_state") {
      std::string state;
      if (!read_string(r, n, state)) return false;
      const auto it = std::find(kStates.begin(), kStates.end(), state);
      if (it == kStates.end()) return false;
      rec.capture_state = static_cast<CaptureState>(it - kStates.begin());
      seen |= 1u << 6;
    } else if (key == "chunk_count") {
      seen |= 1u << 7;
      return read_unsigned(r, n, rec.chunk_count);
    } else if (key == "sample_rate") {
      return read_unsigned(r, n, rec.sample_rate.emplace());
    } else if (key == "channels") {
      return read_unsigned(r, n, rec.channels.emplace());
    }
    return true;
  });
  if (!ok || seen != 0xFF) return std::nullopt;
  return rec;
}

std::optional<PreparedStamp> stamp_from_json(std::string_view text) {
  PreparedStamp stamp;
  unsigned seen = 0;
  const bool ok = read_object(text, [&](Reader& r, std::string_view key, Reader::NodeId n) {
    if (key == "source_bytes") {
      seen |= 1u << 0;
      return read_unsigned(r, n, stamp.source_bytes);
    } else if (key == "pcm_bytes") {
      seen |= 1u << 1;
      return read_unsigned(r, n, stamp.pcm_bytes);
    } else if (key == "complete") {
      auto v = base::json::read_bool(r, n);
      if (!v.has_value()) return false;
      stamp.complete = *v;
      seen |= 1u << 2;
    }
    return true;
  });
  if (!ok || seen != 0x7) return std::nullopt;
  return stamp;
}

}  // namespace storage
