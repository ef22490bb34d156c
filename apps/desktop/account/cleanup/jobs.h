// The job files of deletions: one per operation, <operation id>.json in the account's jobs folder
// (the `cleanup` folder of its workspace), written atomically, kept when the job completes, and
// listed as unfinished until their last receipt says completed. Blocks on disk I/O; any thread. Two
// writers of one file are never at work at once: an account runs one operation at a time.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <vector>

#include "apps/desktop/account/cleanup/records.h"

namespace account::cleanup {

// The jobs folder inside an account's workspace folder.
std::filesystem::path jobs_folder(const std::filesystem::path& workspace);

// Nothing when the file is missing or cannot be read or parsed.
std::optional<Job> load_job(const std::filesystem::path& folder, const base::Uuid& id);
// Creates the folder (private, with its parents) when missing; unavailable when that or the write
// fails.
[[nodiscard]] std::expected<void, Failure> save_job(const std::filesystem::path& folder, const base::Uuid& id,
                                                    const Job& job);
// Errors are ignored: a job that stays behind is listed again, never run by itself.
void forget_job(const std::filesystem::path& folder, const base::Uuid& id);

// Every readable job not completed, as a Task (state of its receipt, else sending), sorted by
// operation id. A folder that is missing or cannot be listed has none.
std::vector<Task> unfinished_jobs(const std::filesystem::path& folder);

}  // namespace account::cleanup
