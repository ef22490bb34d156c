/*
 * Builds one JSON record and stores it twice: alone, replacing the previous one, and at the end of
 * a bounded list that is read, trimmed and rewritten.
 */
#include "apps/desktop/panel/recovery.h"

#include "apps/desktop/storage/atomic_json.h"
#include "base/fs/read.h"
#include "base/json/document.h"

namespace shell::panel_recovery {

void write_record(const std::filesystem::path& root, std::mutex& files, std::uint64_t at_ms, std::string_view reason,
                  bool accepted, const std::optional<Missed>& missed) {
  nlohmann::ordered_json record;
  record["at_ms"] = at_ms;
  record["reason"] = std::string(reason);
  record["accepted"] = accepted;
  if (missed) {
    record["page_ended"] = missed->page_ended;
    record["missed_ms"] = missed->missed_ms;
    record["load"] = missed->load;
  }
  const auto state = root / "State";

  // Held across the read and both writes; otherwise two writers could read the same list and one
  // would drop the other's entry.
  std::lock_guard lock(files);
  (void)storage::atomic_json(state / "panel-recovery.json", record.dump());

  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  if (auto text = base::fs::read_file(state / "panel-diagnostics.json")) {
    // Checked by the strict reader; read again keeping each record's own key order.
    if (auto checked = base::json::parse_value(*text); checked && checked->is_array())
      list = nlohmann::ordered_json::parse(*text, nullptr, /*allow_exceptions=*/false);
  }
  // Leaves room for the new record: 64 entries lose the oldest one and 63 remain, so the push
  // below makes 64 again.
  if (list.size() > kDiagnosticsKept - 1) list.erase(list.begin(), list.end() - (kDiagnosticsKept - 1));
  list.push_back(std::move(record));
  (void)storage::atomic_json(state / "panel-diagnostics.json", list.dump());
}

}  // namespace shell::panel_recovery
