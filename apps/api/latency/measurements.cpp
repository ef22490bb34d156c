/*
 * Loads, checks and rewrites the measurement file as a whole list of records. Updates follow one
 * cycle under disk_lock: read the list, change it in memory, write it back. The limits parse
 * enforces on reading are largely applied before writing too, because one value out of range can
 * make the entire file unreadable.
 */
#include "apps/api/latency/measurements.h"

#include <cerrno>

#include "base/fs/atomic_file.h"
#include "base/fs/read.h"
#include "base/fs/status.h"

namespace latency::measurements {
namespace {

bool hex64(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// Only the extension changes, latency.json to latency.latency-tmp, so the temporary sits in the
// target's directory and the rename stays within one filesystem.
std::filesystem::path temporary_for(const std::filesystem::path& path) {
  auto tmp = path;
  tmp.replace_extension("latency-tmp");
  return tmp;
}

}  // namespace

// One mutex serves all paths. It is not recursive, so a caller holding it must not call
// record_stage or interrupt_job, which take it themselves.
std::mutex& disk_lock() {
  static std::mutex m;
  return m;
}

std::expected<std::vector<Record>, std::string> parse(std::string_view text) {
  if (text.size() > kMaxFileBytes) return std::unexpected("larger than 2 MiB");
  // The stage maps alone keep the later value of a repeated stage; a key repeated anywhere else,
  // an enumeration's {"<name>":null} form included, makes the file unusable.
  static constexpr std::string_view kStageMaps[] = {"records[].stages_ms", "records[].stage_outcomes"};
  auto file = base::json::read<Export>(text, {.last_wins_at = kStageMaps});
  if (!file) return std::unexpected(file.error().with_path());
  // Counts before records with high attempt numbers are dropped, so 257 entries are refused even
  // if one would have been left out.
  if (file->records.size() > kMaxRecords) return std::unexpected("more than 256 records");
  std::vector<Record> out;
  for (std::size_t i = 0; i < file->records.size(); ++i) {
    auto& r = file->records[i];
    if (!hex64(r.model_sha256))
      return std::unexpected(fmt::format("records[{}].model_sha256: not 64 hexadecimal digits", i));
    for (const auto& [stage, ms] : r.stages_ms.values)
      if (ms > kMaxStageMs)
        return std::unexpected(fmt::format("records[{}].stages_ms: {} over seven days", i, base::json::enum_text(stage)));
    // An attempt number past the bound drops that record alone; the rest of the file is kept.
    if (r.provider_attempt <= kMaxProviderAttempt) out.push_back(std::move(r));
  }
  return out;
}

std::vector<Record> read(const std::filesystem::path& path) {
  auto st = base::fs::file_status(path);
  // Checks the size before loading the content; parse checks again, since the file can grow in
  // between.
  if (!st || st->size > kMaxFileBytes) return {};
  auto text = base::fs::read_file(path);
  if (!text) return {};
  return parse(*text).value_or(std::vector<Record>{});
}

std::expected<void, base::fs::Error> write(const std::filesystem::path& path, const std::vector<Record>& records) {
  std::string text = R"({"records":[)";
  bool first = true;
  for (const auto& r : records) {
    if (r.provider_attempt > kMaxProviderAttempt) continue;  // readers would refuse the whole file
    // The flag changes only for records actually written, so a skipped first record leaves no
    // stray comma.
    if (!first) text.push_back(',');
    first = false;
    base::json::append_text(text, r);
  }
  text += "]}";
  if (text.size() > kMaxFileBytes)
    return std::unexpected(base::fs::Error{"write", path.string(), EFBIG});
  // A failed write leaves the temporary behind; the next write truncates and reuses it.
  return base::fs::replace_through(temporary_for(path), path, text, 0600);
}

// An updated record moves to the end, so age means time of last update. With 256 others present,
// the list reaches 257 and the front one goes.
void upsert(std::vector<Record>& records, Record record) {
  std::erase_if(records, [&](const Record& r) {
    return r.attempt_id == record.attempt_id && r.provider_attempt == record.provider_attempt;
  });
  records.push_back(std::move(record));
  if (records.size() > kMaxRecords)
    records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(records.size() - kMaxRecords));
}

void record_stage(const std::filesystem::path& path, const base::Uuid& job_id, ModeKind mode, Stage stage,
                  std::uint64_t duration_ms, Outcome outcome) {
  // A longer duration is dropped here because storing it would make parse reject every record.
  if (duration_ms > kMaxStageMs) return;
  std::lock_guard g(disk_lock());
  auto records = read(path);
  // Searches from the back, so with attempts 1 and 2 stored in that order the stage goes to
  // attempt 2. If the job has no record, nothing is written.
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    if (it->attempt_id != job_id) continue;
    it->mode = mode;
    it->stages_ms.values[stage] = duration_ms;
    it->stage_outcomes.values[stage] = outcome;
    if (auto saved = write(path, records); !saved)
      base::fs::log_cause("latency measurements not saved", saved.error());
    return;
  }
}

void interrupt_job(const std::filesystem::path& path, const base::Uuid& job_id) {
  std::lock_guard g(disk_lock());
  auto records = read(path);
  // Covers every attempt of the job, unlike record_stage; records that already succeeded or failed
  // keep their outcome.
  for (auto& r : records)
    if (r.attempt_id == job_id && r.outcome == Outcome::pending) r.outcome = Outcome::failed;
  if (auto saved = write(path, records); !saved)
    base::fs::log_cause("latency measurements not saved", saved.error());
}

}  // namespace latency::measurements
