// One measurement record per processing attempt of a transcription job, and the measurement file
// `latency.json` that keeps the 256 newest. The file is rewritten whole through a temporary file
// and a rename, so a reader sees the old or the new list. Nothing here changes the outcome of a
// dictation: readers get an empty list for a file they cannot use, writers' errors are dropped by
// their callers. Blocks on file I/O; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "apps/api/transcription/request.h"
#include "base/fs/error.h"
#include "base/json/codec.h"
#include "base/uuid.h"

namespace latency::measurements {

enum class Stage : std::uint8_t {
  capture_readiness, capture_handoff, native_import, import_maintenance_wait, import_budget_wait, preparation,
  upload, queue, asr, cleanup, raw_availability, insertion, stop_to_insertion, cloud_request,
};
enum class Outcome : std::uint8_t { pending, succeeded, failed };
enum class Warm : std::uint8_t { cold, warm, unknown };
enum class Measurement : std::uint8_t { unclassified, synthetic, physical_device };
// `linux_`: the plain name is a predefined macro in GNU mode.
enum class Platform : std::uint8_t { windows, macos, linux_, android, browser };
// The dictation mode's kind, as the text-mode catalogue names it.
enum class ModeKind : std::uint8_t { regular, super, command };

// A map keyed by stage, written in stage order.
template <class T>
struct StageMap {
  std::map<Stage, T> values;
  friend bool operator==(const StageMap&, const StageMap&) = default;
};

struct Record {
  base::Uuid recording_id;
  base::Uuid attempt_id;  // the job's id; (attempt_id, provider_attempt) identifies a record
  std::optional<base::Uuid> retry_of;
  std::uint64_t provider_attempt = 0;
  Platform platform = Platform::linux_;
  transcription::ProviderId provider = transcription::ProviderId::openai;
  std::string model_sha256;
  ModeKind mode = ModeKind::regular;
  Warm warm = Warm::unknown;
  Measurement measurement = Measurement::unclassified;
  Outcome outcome = Outcome::pending;
  StageMap<std::uint64_t> stages_ms;
  StageMap<Outcome> stage_outcomes;
  friend bool operator==(const Record&, const Record&) = default;
};

struct Export {
  std::vector<Record> records;
};

inline constexpr std::uint64_t kMaxFileBytes = 2'097'152;
inline constexpr std::size_t kMaxRecords = 256;
inline constexpr std::uint64_t kMaxStageMs = 604'800'000;
inline constexpr std::uint64_t kMaxProviderAttempt = 3;

// Serialises every read-modify-write cycle of measurement files. Taken before the table of active
// measurements when both are held.
std::mutex& disk_lock();

// The records of a measurement file's text (records of provider attempts above 3 left out on their
// own), or why the file is unusable: larger than 2 MiB, not a valid export, holding more than 256
// records, or holding a record with a malformed digest or a stage over seven days.
std::expected<std::vector<Record>, std::string> parse(std::string_view text);
// The records of the file, or an empty list for a file that is missing or unusable (see parse).
std::vector<Record> read(const std::filesystem::path& path);
// Replaces the file with the list (records of provider attempts above 3 left out). A list whose
// text would exceed 2 MiB is not written and reported as a failure; the previous file stays.
std::expected<void, base::fs::Error> write(const std::filesystem::path& path, const std::vector<Record>& records);
// Replaces the record's earlier versions and keeps the 256 newest, the record last.
void upsert(std::vector<Record>& records, Record record);
// Stores one stage's duration and outcome in the job's newest record of the file.
void record_stage(const std::filesystem::path& path, const base::Uuid& job_id, ModeKind mode, Stage stage,
                  std::uint64_t duration_ms, Outcome outcome);
// Marks the job's pending records failed.
void interrupt_job(const std::filesystem::path& path, const base::Uuid& job_id);

}  // namespace latency::measurements

namespace base::json {
template <>
struct Enum<latency::measurements::Stage> {
  static constexpr std::array<std::string_view, 14> names = {
      "capture_readiness", "capture_handoff", "native_import", "import_maintenance_wait", "import_budget_wait",
      "preparation",       "upload",          "queue",         "asr",                     "cleanup",
      "raw_availability",  "insertion",       "stop_to_insertion", "cloud_request"};
};
template <>
struct Enum<latency::measurements::Outcome> {
  static constexpr std::array<std::string_view, 3> names = {"pending", "succeeded", "failed"};
};
template <>
struct Enum<latency::measurements::Warm> {
  static constexpr std::array<std::string_view, 3> names = {"cold", "warm", "unknown"};
};
template <>
struct Enum<latency::measurements::Measurement> {
  static constexpr std::array<std::string_view, 3> names = {"unclassified", "synthetic", "physical_device"};
};
template <>
struct Enum<latency::measurements::Platform> {
  static constexpr std::array<std::string_view, 5> names = {"windows", "macos", "linux", "android", "browser"};
};
template <>
struct Enum<latency::measurements::ModeKind> {
  static constexpr std::array<std::string_view, 3> names = {"regular", "super", "command"};
};

// An object from stage name to value; a stage named twice keeps its later value.
template <class T>
struct Codec<latency::measurements::StageMap<T>> {
  using Map = latency::measurements::StageMap<T>;
  static std::expected<Map, Error> read(Reader& r, Reader::NodeId n) {
    const Document& d = r.doc();
    if (d.kind(n) != Kind::object)
      return std::unexpected(r.error(n, fmt::format("invalid type: {}, expected a map", r.describe(n))));
    const auto& names = Enum<latency::measurements::Stage>::names;
    Map out;
    for (std::uint32_t i = 0; i < d.size(n); ++i) {
      auto key = d.key(n, i);
      r.push_key(key);
      auto at = std::find(names.begin(), names.end(), key);
      if (at == names.end())
        return std::unexpected(r.error(d.element(n, i), fmt::format("unknown variant `{}`, expected {}", key,
                                                                    expected_list(names.data(), names.size()))));
      auto value = read_node<T>(r, d.element(n, i));
      if (!value) return std::unexpected(std::move(value).error());
      r.pop();
      out.values[static_cast<latency::measurements::Stage>(at - names.begin())] = std::move(*value);
    }
    return out;
  }
  template <class W>
  static void write(W& w, const Map& m) {
    w.begin_object();
    for (const auto& [stage, value] : m.values) {
      w.key(enum_text(stage));
      json::write(w, value);
    }
    w.end_object();
  }
};

template <>
struct Record<latency::measurements::Record> {
  using T = latency::measurements::Record;
  static constexpr std::string_view name = "Record";
  static constexpr auto fields = std::make_tuple(
      field("recording_id", &T::recording_id), field("attempt_id", &T::attempt_id),
      field("retry_of", &T::retry_of, kNullWhenAbsent), field("provider_attempt", &T::provider_attempt),
      field("platform", &T::platform), field("provider", &T::provider), field("model_sha256", &T::model_sha256),
      field("mode", &T::mode), field("warm", &T::warm), field("measurement", &T::measurement),
      field("outcome", &T::outcome), field("stages_ms", &T::stages_ms), field("stage_outcomes", &T::stage_outcomes));
};

template <>
struct Record<latency::measurements::Export> {
  using T = latency::measurements::Export;
  static constexpr std::string_view name = "Export";
  static constexpr auto fields = std::make_tuple(field("records", &T::records));
};
}  // namespace base::json
