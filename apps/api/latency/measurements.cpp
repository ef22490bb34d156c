#include "apps/api/latency/measurements.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <set>

#include <nlohmann/json.hpp>

namespace latency::measurements {
namespace {

// The file's objects by depth: 1 the export, 3 a record, 4 a stage map. A key repeated in a stage
// map keeps its later value; repeated anywhere else it makes the file unusable.
class RepeatedKeys : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool found = false;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    stack_.push_back(Level{true, {}});
    return true;
  }
  bool key(string_t& k) override {
    auto& keys = stack_.back().keys;
    if (!keys.insert(k).second && stack_.size() != 4) {
      found = true;
      return false;
    }
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    stack_.push_back(Level{false, {}});
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  struct Level {
    bool object;
    std::set<std::string> keys;
  };
  std::vector<Level> stack_;
};

bool hex64(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

std::filesystem::path temporary_for(const std::filesystem::path& path) {
  auto tmp = path;
  tmp.replace_extension("latency-tmp");
  return tmp;
}

}  // namespace

std::mutex& disk_lock() {
  static std::mutex m;
  return m;
}

std::vector<Record> read(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) return {};
  auto text = base::fs::read_file(path);
  if (!text || text->size() > kMaxFileBytes) return {};
  RepeatedKeys repeated;
  try {
    nlohmann::json::sax_parse(*text, &repeated);
  } catch (const std::exception&) {
    return {};
  }
  if (repeated.found) return {};
  auto file = base::json::read<Export>(*text, base::json::ParseOptions{.last_wins = true});
  if (!file || file->records.size() > kMaxRecords) return {};
  std::vector<Record> out;
  for (auto& r : file->records) {
    if (!hex64(r.model_sha256)) return {};
    for (const auto& [stage, ms] : r.stages_ms.values)
      if (ms > kMaxStageMs) return {};
    // An attempt number past the bound drops that record alone; the rest of the file is kept.
    if (r.provider_attempt <= kMaxProviderAttempt) out.push_back(std::move(r));
  }
  return out;
}

std::expected<void, base::fs::Error> write(const std::filesystem::path& path, const std::vector<Record>& records) {
  std::string text = R"({"records":[)";
  bool first = true;
  for (const auto& r : records) {
    if (r.provider_attempt > kMaxProviderAttempt) continue;  // readers would refuse the whole file
    if (!first) text.push_back(',');
    first = false;
    base::json::append_text(text, r);
  }
  text += "]}";
  if (text.size() > kMaxFileBytes)
    return std::unexpected(base::fs::Error{"write", path.string(), EFBIG});
  auto tmp = temporary_for(path);
  auto fd = base::fs::open_for_write(tmp, 0600);
  if (!fd) return std::unexpected(std::move(fd).error());
  if (auto w = base::fs::write_all(fd->get(), text, tmp); !w) return w;
  if (auto s = base::fs::sync_fd(fd->get(), tmp); !s) return s;
  if (auto r = base::fs::rename_file(tmp, path); !r) return r;
  return fd->close(tmp);
}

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
  if (duration_ms > kMaxStageMs) return;
  std::lock_guard g(disk_lock());
  auto records = read(path);
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    if (it->attempt_id != job_id) continue;
    it->mode = mode;
    it->stages_ms.values[stage] = duration_ms;
    it->stage_outcomes.values[stage] = outcome;
    (void)write(path, records);
    return;
  }
}

void interrupt_job(const std::filesystem::path& path, const base::Uuid& job_id) {
  std::lock_guard g(disk_lock());
  auto records = read(path);
  for (auto& r : records)
    if (r.attempt_id == job_id && r.outcome == Outcome::pending) r.outcome = Outcome::failed;
  (void)write(path, records);
}

}  // namespace latency::measurements
