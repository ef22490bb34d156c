/*
 * Checks the table compiled from the fixture folder against the folder itself, read again through
 * collect at run time, so generator and lookup are tested as one chain. Exact keys, the order of
 * script hashes and the two kinds of lookup error follow. The last test builds a table by hand,
 * because generated entries always decode.
 */
#include "apps/desktop/assets/table.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "apps/desktop/assets/fixture_assets.h"
#include "apps/desktop/assets/generator.h"

namespace assets {
namespace {

std::filesystem::path fixture_dist() {
  // Without the variable the path is relative, so the test must then run from the source root.
  const char* source = std::getenv("PZ_SOURCE_DIR");
  return std::filesystem::path(source ? source : ".") / "apps/desktop/assets/testdata/dist";
}

// The table built at compile time holds every file of the folder, byte for byte, under its path.
TEST(AssetTable, EveryFileComesBackExactlyUnderItsPath) {
  auto files = collect(fixture_dist());
  ASSERT_TRUE(files.has_value()) << files.error();
  const Table& table = fixture_assets();
  // The loop below goes through the folder's files only; equal counts rule out extra entries in
  // the table.
  ASSERT_EQ(table.entries().size(), files->size());
  for (const auto& file : *files) {
    auto bytes = table.get(file.key);
    ASSERT_TRUE(bytes.has_value()) << file.key;
    EXPECT_EQ(*bytes, file.bytes) << file.key;
  }
  EXPECT_TRUE(table.contains("/assets/index-T3stAbCd.js"));
  EXPECT_TRUE(table.contains("/media/clip.mp4"));
}

TEST(AssetTable, LookupIsExactAndCaseSensitive) {
  const Table& table = fixture_assets();
  for (std::string_view key : {"/INDEX.html", "index.html", "/index.html/", "/index", "", "/"}) {
    auto got = table.get(key);
    ASSERT_FALSE(got.has_value()) << key;
    EXPECT_EQ(got.error().kind, LookupError::Kind::absent) << key;
  }
}

// Digests computed independently: `openssl dgst -sha256 -binary FILE | base64`.
TEST(AssetTable, ScriptSourcesAreTheDigestsOfEveryScriptInKeyOrder) {
  const Table& table = fixture_assets();
  std::vector<std::string_view> sources(table.script_sources().begin(), table.script_sources().end());
  EXPECT_EQ(sources, (std::vector<std::string_view>{
                         "'sha256-ogmL2SsQv4uBbSS3VWsc6MSah50TBIkGXvEFHBfgQvY='",  // /assets/index-T3stAbCd.js
                         "'sha256-gfC5ZnKtiQiUGmDIsycjzyldV+nJaiFGUjoRU1/gndQ='",  // /desktop-overlay.js
                         "'sha256-A/jjZrhBAyNzVSk2U0AfCpeK5S9KAw+mB5m3pCBejdE='",  // /desktop-tray.js
                     }));
}

TEST(AssetTable, DamagedBytesAreReportedNotServed) {
  // Any non-empty entry would do, as size - 1 must not wrap below zero.
  const Entry& good = fixture_assets().entries()[0];
  std::string truncated(good.compressed.substr(0, good.compressed.size() / 2));
  const Entry entries[] = {
      {"/a.js", "not brotli at all", 10},
      {"/b.js", truncated, good.size},
      {"/c.js", good.compressed, good.size + 1},  // a stream shorter than recorded
      {"/d.js", good.compressed, good.size - 1},  // a stream longer than recorded
  };
  // Table keeps spans and views, so entries and truncated must outlive it. The keys are in byte
  // order because find searches by halves.
  Table table(entries, {});
  for (const auto& entry : entries) {
    auto got = table.get(entry.key);
    ASSERT_FALSE(got.has_value()) << entry.key;
    EXPECT_EQ(got.error().kind, LookupError::Kind::corrupt) << entry.key;
  }
}

}  // namespace
}  // namespace assets
