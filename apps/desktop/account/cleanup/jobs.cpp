/*
 * Stores each deletion as one JSON file named by its operation id and rebuilds tasks from those
 * files. The listing reverses the naming: it parses the id out of each file name, loads the job,
 * and lets the protocol functions turn its request and receipt into an action and a state. Nothing
 * is cached, so the folder is the only record.
 */
#include "apps/desktop/account/cleanup/jobs.h"

#include <map>

#include "apps/desktop/account/cleanup/protocol.h"
#include "apps/desktop/storage/atomic_json.h"
#include "base/fs/entry.h"
#include "base/fs/folder.h"
#include "base/fs/read.h"

namespace account::cleanup {
namespace {

std::filesystem::path file_of(const std::filesystem::path& folder, const base::Uuid& id) {
  return folder / (id.to_string() + ".json");
}

}  // namespace

std::filesystem::path jobs_folder(const std::filesystem::path& workspace) { return workspace / "cleanup"; }

std::optional<Job> load_job(const std::filesystem::path& folder, const base::Uuid& id) {
  // A damaged file gives the same empty result as one never saved; callers cannot tell them apart.
  auto text = base::fs::read_file(file_of(folder, id));
  if (!text) return std::nullopt;
  auto job = base::json::read<Job>(*text);
  if (!job) return std::nullopt;
  return std::move(*job);
}

std::expected<void, Failure> save_job(const std::filesystem::path& folder, const base::Uuid& id, const Job& job) {
  if (!base::fs::make_private_dir(folder)) return std::unexpected(Failure::unavailable);
  if (!storage::atomic_json(file_of(folder, id), base::json::to_text(job))) return std::unexpected(Failure::unavailable);
  return {};
}

void forget_job(const std::filesystem::path& folder, const base::Uuid& id) {
  (void)base::fs::remove_file(file_of(folder, id));
}

std::vector<Task> unfinished_jobs(const std::filesystem::path& folder) {
  // Ordered by operation id as they are found.
  std::map<base::Uuid, Task> found;
  auto entries = base::fs::list_dir(folder);
  if (!entries) return {};
  constexpr std::string_view kSuffix = ".json";
  for (const auto& entry : *entries) {
    const std::string_view name = entry.name;
    if (name.size() < 5 || !name.ends_with(kSuffix)) continue;
    auto id = base::Uuid::parse(name.substr(0, name.size() - kSuffix.size()));
    if (!id) continue;
    auto job = load_job(folder, *id);
    if (!job) continue;
    // A job whose request yields no action stays on disk but is not listed.
    auto action = action_of(job->request);
    if (!action) continue;
    // No receipt and a receipt with an unknown state both leave this empty, so the job counts as
    // sending. Only completed hides it.
    std::optional<Progress> state = job->receipt ? receipt_state(*job->receipt) : std::nullopt;
    if (state == Progress::completed) continue;
    found.insert_or_assign(*id, Task{1, *id, std::move(*action), state.value_or(Progress::sending), std::nullopt});
  }
  std::vector<Task> out;
  out.reserve(found.size());
  for (auto& [key, task] : found) out.push_back(std::move(task));
  return out;
}

}  // namespace account::cleanup
