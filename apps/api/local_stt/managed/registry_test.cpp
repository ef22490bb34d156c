/*
 * Checks the registry against real files in temporary folders: which entries loading keeps, the
 * exact text that writing produces, and how the runtime combines the registry with transient
 * states and partial files. Small helpers derive a catalogue entry and its matching JSON from the
 * same content, so a case can start from a valid pair and spoil one part of it. The JSON of the
 * weights states is pinned here too.
 */
#include "apps/api/local_stt/managed/registry.h"

#include <gtest/gtest.h>

#include "apps/api/local_stt/managed/runtime.h"
#include "apps/api/local_stt/managed/weights_state.h"
#include "base/fs/atomic_file.h"
#include "base/fs/folder.h"
#include "base/fs/read.h"
#include "base/sha256.h"
#include "base/testing/temp_dir.h"

namespace local_stt::managed {
namespace {

namespace fs = std::filesystem;

// 15 bytes long, the number written by hand in the case whose entry lacks an origin.
const std::string kWeights = "weights-content";

// Size and digest are computed from `content`, so the entry matches a file holding exactly that
// text.
catalog::ModelSpec spec_for(std::string id, std::string file_name, const std::string& content) {
  catalog::ModelSpec s;
  s.id = std::move(id);
  s.file_name = std::move(file_name);
  s.bytes = content.size();
  s.sha256 = base::sha256_hex(content);
  return s;
}

// `bytes` is given apart from the spec so that a case can claim a wrong size. `extra` is pasted in
// before the closing brace and must therefore bring its own leading comma, as in ,"y":1.
std::string entry(const catalog::ModelSpec& s, std::uint64_t bytes, const std::string& extra = "") {
  return R"({"file_name":")" + s.file_name + R"(","bytes":)" + std::to_string(bytes) + R"(,"sha256":")" + s.sha256 +
         R"(","verified_at_ms":7,"origin":"download")" + extra + "}";
}

// The weights file is present and correct in every case, so the registry document alone decides
// the result.
TEST(RegistryLoad, KeepsOnlyEntriesBackedByTheirFile) {
  const auto base_spec = spec_for("base", "ggml-base.bin", kWeights);
  // In the repeated-id row the first entry claims 1 byte and would be dropped for its size, so a
  // kept model proves that the later entry won. The row with version 9 shows that the number is
  // not compared, while the row without a version shows that the field must be there.
  struct Case {
    const char* what;
    std::string document;  // empty: no file
    bool kept;
  } cases[] = {
      {"valid", R"({"version":1,"models":{"base":)" + entry(base_spec, kWeights.size()) + "}}", true},
      {"unknown keys skipped", R"({"version":9,"x":0,"models":{"base":)" + entry(base_spec, kWeights.size(), R"(,"y":1)") + "}}",
       true},
      {"repeated id keeps the last", R"({"version":1,"models":{"base":)" + entry(base_spec, 1) + R"(,"base":)" +
                                         entry(base_spec, kWeights.size()) + "}}",
       true},
      {"no file", "", false},
      {"not JSON", "{", false},
      {"entry lacks origin: whole registry empty",
       R"({"version":1,"models":{"base":{"file_name":"ggml-base.bin","bytes":15,"sha256":")" + base_spec.sha256 +
           R"(","verified_at_ms":7}}})",
       false},
      {"field repeated inside an entry", R"({"version":1,"models":{"base":)" +
                                             entry(base_spec, kWeights.size(), R"(,"origin":"import")") + "}}",
       false},
      {"no version", R"({"models":{"base":)" + entry(base_spec, kWeights.size()) + "}}", false},
      {"entry size differs from the file", R"({"version":1,"models":{"base":)" + entry(base_spec, 99) + "}}", false},
      {"id outside the catalogue", R"({"version":1,"models":{"other":)" + entry(base_spec, kWeights.size()) + "}}",
       false},
  };
  for (const auto& c : cases) {
    // A new folder for each case keeps one row's models.json from reaching the next, which matters
    // for the row that writes none.
    base::testing::TempDir root;
    ASSERT_TRUE(base::fs::make_private_dir(root / "state").has_value());
    ASSERT_TRUE(base::fs::make_private_dir(root / "models").has_value());
    ASSERT_TRUE(base::fs::write_file_atomically(root / "models" / "ggml-base.bin", kWeights).has_value());
    if (!c.document.empty()) {
      ASSERT_TRUE(base::fs::write_file_atomically(root / "state" / "models.json", c.document).has_value());
    }
    auto loaded = load_registry(root / "state", root / "models", {base_spec});
    EXPECT_EQ(loaded.contains("base"), c.kept) << c.what;
    // Loading never rewrites the file.
    if (!c.document.empty()) {
      EXPECT_EQ(base::fs::read_file(root / "state" / "models.json").value(), c.document);
    }
  }
}

// One registry is written once and then loaded against a changed catalogue and a changed weights
// file. Loading writes nothing, so every check starts from the same models.json.
TEST(RegistryLoad, DropsAnEntryWhoseFileChangedOrWhoseCatalogueEntryDid) {
  base::testing::TempDir root;
  const auto s = spec_for("base", "ggml-base.bin", kWeights);
  ASSERT_TRUE(base::fs::make_private_dir(root / "models").has_value());
  ASSERT_TRUE(write_registry(root / "state", {{"base", {s.file_name, s.bytes, s.sha256, 7, "import"}}}).has_value());
  ASSERT_TRUE(base::fs::write_file_atomically(root / "models" / "ggml-base.bin", kWeights).has_value());
  // The baseline: with everything matching the entry loads, so each empty result below is due to
  // the one change made before it.
  EXPECT_EQ(load_registry(root / "state", root / "models", {s}).size(), 1u);

  // The entry still holds the old name, so it is dropped at the name comparison, before the new
  // file is looked for.
  auto renamed = s;
  renamed.file_name = "ggml-base-v2.bin";
  EXPECT_TRUE(load_registry(root / "state", root / "models", {renamed}).empty());
  // Name and size still agree here, which leaves the digest comparison as the only reason to drop
  // the entry.
  auto redigested = s;
  redigested.sha256 = base::sha256_hex("other");
  EXPECT_TRUE(load_registry(root / "state", root / "models", {redigested}).empty());
  // The file is now 16 bytes against 15 in both the entry and the catalogue. Loading compares
  // sizes and does not hash, so the case changes the length.
  ASSERT_TRUE(base::fs::write_file_atomically(root / "models" / "ggml-base.bin", kWeights + "!").has_value());
  EXPECT_TRUE(load_registry(root / "state", root / "models", {s}).empty());  // grew by one byte
}

// "B" sorts before "b" by byte value although the map is given them the other way round. The whole
// text is compared, so a stray space or a changed key order fails the test, and a verified_at_ms
// of 0 must still be written. The state folder is not created beforehand; write_registry has to do
// that.
TEST(RegistryWrite, IsCompactWithIdsInByteOrder) {
  base::testing::TempDir root;
  Installed models{{"b", {"b.bin", 2, "bb", 3, "import"}}, {"B", {"B.bin", 1, "aa", 0, "download"}}};
  ASSERT_TRUE(write_registry(root / "state", models).has_value());
  EXPECT_EQ(base::fs::read_file(root / "state" / "models.json").value(),
            R"({"version":1,"models":{"B":{"file_name":"B.bin","bytes":1,"sha256":"aa","verified_at_ms":0,)"
            R"("origin":"download"},"b":{"file_name":"b.bin","bytes":2,"sha256":"bb","verified_at_ms":3,)"
            R"("origin":"import"}}})");
}

// Pins the tag, the key names and their order for each state. An unset resumable_bytes must appear
// as null, not be left out.
TEST(WeightsStateJson, EveryVariantWritesItsTagAndNulls) {
  EXPECT_EQ(base::json::to_text((WeightsState{weights::NotInstalled{}})), R"({"state":"not_installed","resumable_bytes":null})");
  EXPECT_EQ(base::json::to_text((WeightsState{weights::Downloading{5, 9}})),
            R"({"state":"downloading","downloaded_bytes":5,"total_bytes":9})");
  EXPECT_EQ(base::json::to_text((WeightsState{weights::Verifying{9}})), R"({"state":"verifying","bytes":9})");
  EXPECT_EQ(base::json::to_text((WeightsState{weights::Installed{9, "ab", 4, "import"}})),
            R"({"state":"installed","bytes":9,"sha256":"ab","verified_at_ms":4,"origin":"import"})");
  EXPECT_EQ(base::json::to_text((WeightsState{weights::Failed{"unknown_model", std::nullopt}})),
            R"({"state":"failed","error":"unknown_model","resumable_bytes":null})");
}

// Walks through the sources of a model's state in order of precedence: a transient state hides the
// registry entry, and the size of a partial file is reported when neither is there.
TEST(RuntimeWeights, ReportsTransientThenRegistryThenPartialFile) {
  base::testing::TempDir root;
  const auto s = spec_for("base", "ggml-base.bin", kWeights);
  ASSERT_TRUE(base::fs::make_private_dir(root / "models").has_value());
  ASSERT_TRUE(base::fs::write_file_atomically(root / "models" / "ggml-base.bin", kWeights).has_value());
  ASSERT_TRUE(write_registry(root / "state", {{"base", {s.file_name, s.bytes, s.sha256, 7, "download"}}}).has_value());
  // Weights and registry are on disk before the runtime opens, as the first check expects the
  // installed state with no step in between.
  auto runtime = ManagedRuntime::open_with_catalog(layout_in(root.path()), {s}, {.clock = base::system_clock()}).value();

  // The 7 and "download" exist only in the registry entry, so they show where the state was taken
  // from.
  EXPECT_EQ(runtime->weights("base"), (WeightsState{weights::Installed{s.bytes, s.sha256, 7, "download"}}));
  // An id outside the catalogue is reported as a failed state, while installed() just returns
  // nothing for it.
  EXPECT_EQ(runtime->weights("nope"), (WeightsState{weights::Failed{"unknown_model", std::nullopt}}));
  EXPECT_FALSE(runtime->installed("nope").has_value());

  // A transient state hides the registry entry: the model counts as not installed meanwhile.
  runtime->set_transient("base", weights::Downloading{3, s.bytes});
  EXPECT_EQ(runtime->weights("base"), (WeightsState{weights::Downloading{3, s.bytes}}));
  EXPECT_FALSE(runtime->installed("base").has_value());
  // Clearing the transient state brings the entry back without a new registry write, so it was
  // hidden and not removed.
  runtime->set_transient("base", std::nullopt);
  EXPECT_TRUE(runtime->installed("base").has_value());

  // A second runtime opens on the same folders with a catalogue holding only `other`. That model
  // has no entry and no partial file yet, so there is nothing to resume.
  auto other = spec_for("other", "other.bin", "zz");
  auto runtime2 = ManagedRuntime::open_with_catalog(layout_in(root.path()), {other}, {.clock = base::system_clock()}).value();
  EXPECT_EQ(runtime2->weights("other"), (WeightsState{weights::NotInstalled{std::nullopt}}));
  // The path comes from the runtime, which keeps the naming of partial files out of the test. An
  // empty partial file must count as none, not as 0 resumable bytes.
  ASSERT_TRUE(base::fs::write_file_atomically(runtime2->partial_path(other), "").has_value());
  EXPECT_EQ(runtime2->resumable_bytes(other), std::nullopt);  // empty
  // The same runtime now reports 4, so the partial file's size is not fixed when the runtime
  // opens.
  ASSERT_TRUE(base::fs::write_file_atomically(runtime2->partial_path(other), "1234").has_value());
  EXPECT_EQ(runtime2->weights("other"), (WeightsState{weights::NotInstalled{4}}));
}

}  // namespace
}  // namespace local_stt::managed
