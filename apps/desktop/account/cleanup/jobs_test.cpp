/*
 * Takes one temporary folder through saving, reading back, listing and forgetting jobs, and writes
 * some files directly to present contents and names that save_job was not given. The steps build
 * on each other: the list expected near the end depends on every file put there before it.
 */
#include "apps/desktop/account/cleanup/jobs.h"

#include <gtest/gtest.h>

#include "base/fs/atomic_file.h"
#include "base/testing/temp_dir.h"

namespace account::cleanup {
namespace {

using Value = base::json::Value;

// Pads n to the twelve digits of the last group, so ids sort in the order of n.
base::Uuid id(int n) { return *base::Uuid::parse(fmt::format("00000000-0000-4000-8000-{:012}", n)); }

// Holds just scope and effect, the two members action_of reads.
Value body(const char* kind) {
  return Value{{"scope", std::string(kind) == "account" ? Value{{"kind", "account"}}
                                                         : Value{{"kind", "categories"}, {"categories", {"settings"}}}},
               {"effect", "cloud_only"}};
}

TEST(CleanupJobs, SavedJobsReadBackAndOnlyUnfinishedValidOnesAreListedInIdOrder) {
  base::testing::TempDir dir;
  const auto folder = jobs_folder(dir.path() / "workspace");
  EXPECT_TRUE(unfinished_jobs(folder).empty());  // no folder yet

  const Job job{1, body("account"), std::nullopt, lifecycle::LocalCopyChoice::remove};
  ASSERT_TRUE(save_job(folder, id(3), job).has_value());  // makes the folder
  auto read = load_job(folder, id(3));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->request, job.request);
  EXPECT_FALSE(read->receipt.has_value());
  EXPECT_EQ(read->local_copy, lifecycle::LocalCopyChoice::remove);
  // Pins the stored form: the request's keys come out sorted, and an absent receipt is written as
  // null.
  EXPECT_EQ(base::json::to_text(job),
            R"({"schema_version":1,"request":{"effect":"cloud_only","scope":{"kind":"account"}},"receipt":null,"local_copy":"remove"})");

  ASSERT_TRUE(save_job(folder, id(1), Job{1, body("categories"), Value{{"state", "running"}}, {}}).has_value());
  ASSERT_TRUE(save_job(folder, id(2), Job{1, body("account"), Value{{"state", "completed"}}, {}}).has_value());
  // Saving does not check the scope, so id 4 reaches the disk and has to be dropped by the
  // listing.
  ASSERT_TRUE(save_job(folder, id(4), Job{1, Value{{"scope", {{"kind", "nothing"}}}}, std::nullopt, {}}).has_value());
  ASSERT_TRUE(save_job(folder, id(5), Job{1, body("account"), Value{{"state", "odd"}}, {}}).has_value());
  // Only id 8 may be listed, despite its schema version 9 and extra member. The others have no id
  // in their name, repeat a key and lack a scope (6), or hold cut-off JSON (7).
  const std::pair<const char*, const char*> files[] = {
      {"not-a-uuid.json", R"({"schema_version":1,"request":{"scope":{"kind":"account"}},"local_copy":"leave"})"},
      {"00000000-0000-4000-8000-000000000006.json", R"({"schema_version":1,"schema_version":1,"request":{},"local_copy":"leave"})"},
      {"00000000-0000-4000-8000-000000000007.json", "{"},
      {"00000000-0000-4000-8000-000000000008.json",
       R"({"schema_version":9,"request":{"scope":{"kind":"account"}},"local_copy":"keep","later":true})"},
      {".json", "{}"},
  };
  for (const auto& [name, text] : files) ASSERT_TRUE(base::fs::write_file_atomically(folder / name, text).has_value());

  std::vector<std::pair<base::Uuid, Progress>> listed;
  for (const auto& t : unfinished_jobs(folder)) listed.emplace_back(t.operation_id, t.state);
  // Id 3 was saved before id 1 yet follows it, id 2 is completed, and the odd state of id 5 reads
  // as sending.
  const std::vector<std::pair<base::Uuid, Progress>> expected = {
      {id(1), Progress::running}, {id(3), Progress::sending}, {id(5), Progress::sending}, {id(8), Progress::sending}};
  EXPECT_EQ(listed, expected);

  forget_job(folder, id(3));
  EXPECT_FALSE(load_job(folder, id(3)).has_value());
  forget_job(folder, id(3));  // a second time is no error
}

}  // namespace
}  // namespace account::cleanup
