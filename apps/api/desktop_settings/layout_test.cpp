/*
 * Checks `Layout::read` against hand-made environments and probes, so the results do not depend on
 * the machine's own variables, program or converter. The first tests use probes that find nothing,
 * which leaves the environment alone to decide. The fixture further down builds a small
 * installation in a temporary folder to test what is picked up from disk and what overrides it.
 */
#include "apps/api/desktop_settings/layout.h"

#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "base/testing/temp_dir.h"

namespace {

using desktop_settings::Layout;
using Vars = std::map<std::string, std::string>;

// The map is moved into the lookup, which keeps it for as long as the lookup lives. Unset and
// empty stay distinct, as several cases need.
Layout::Lookup env(Vars vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// No executable and no system converter: only the environment counts.
Layout::Probes bare(const base::testing::TempDir& dir) { return {std::nullopt, dir / "no-ffmpeg"}; }

// The parents are made first, since the stream would otherwise fail to open and leave no file.
void touch(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "x";
}

TEST(Layout, FoldersFromTheEnvironment) {
  base::testing::TempDir dir;
  // `data` is the folder exactly as configured, while `state` and `models` are what must be
  // derived from it or configured beside it.
  struct Case {
    Vars vars;
    std::string data, state, models;
  };
  const std::string home_root = "/Users/a/Library/Application Support/com.pellwick.dictate/";
  // "/x/Data/" keeps its slash as the data folder yet still gets siblings, and "/x/data" fails the
  // exact match and gets nested folders. With an empty QUILLO_DATA_DIR, HOME is ignored and the
  // results are relative. An empty QUILLO_MODELS_DIR likewise stays empty.
  const Case cases[] = {
      {{{"QUILLO_DATA_DIR", "/x/Data"}, {"HOME", "/h"}}, "/x/Data", "/x/State", "/x/Models"},
      {{{"QUILLO_DATA_DIR", "/x/Data/"}}, "/x/Data/", "/x/State", "/x/Models"},
      {{{"QUILLO_DATA_DIR", "/x/data"}}, "/x/data", "/x/data/state", "/x/data/models"},
      {{{"QUILLO_DATA_DIR", "/x/Data/.."}}, "/x/Data/..", "/x/Data/../state", "/x/Data/../models"},
      {{{"QUILLO_DATA_DIR", "Data"}}, "Data", "State", "Models"},
      {{{"QUILLO_DATA_DIR", "/"}}, "/", "/state", "/models"},
      {{{"QUILLO_DATA_DIR", ""}, {"HOME", "/h"}}, "", "state", "models"},
      {{{"HOME", "/Users/a"}}, home_root + "Data", home_root + "State", home_root + "Models"},
      {{{"QUILLO_DATA_DIR", "/x/Data"}, {"QUILLO_STATE_DIR", "rel/s"}, {"QUILLO_MODELS_DIR", ""}},
       "/x/Data", "rel/s", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    auto layout = Layout::read(env(c.vars), bare(dir));
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->data_dir, c.data);
    EXPECT_EQ(layout->state_dir, c.state);
    EXPECT_EQ(layout->models_dir, c.models);
    // Nothing was configured and the probes find nothing, so these stay unset instead of holding
    // guessed paths.
    EXPECT_FALSE(layout->runtime_dir);
    EXPECT_FALSE(layout->ffmpeg_path);
    EXPECT_FALSE(layout->packaged);
  }
}

TEST(Layout, NoDataDirAndNoHomeIsRefused) {
  base::testing::TempDir dir;
  // A state folder alone is not enough; the data folder cannot be inferred from it.
  auto layout = Layout::read(env({{"QUILLO_STATE_DIR", "/s"}}), bare(dir));
  ASSERT_FALSE(layout.has_value());
  EXPECT_EQ(layout.error().code, transcription::ErrorCode::storage_failed);
  EXPECT_FALSE(layout.error().retryable);
  EXPECT_FALSE(layout.error().retry_after_ms);
  EXPECT_EQ(layout.error().message, "Set QUILLO_DATA_DIR to a private writable data directory.");
}

TEST(Layout, StartupTimeoutAcceptsOnlyPlainPositiveIntegers) {
  base::testing::TempDir dir;
  // The largest 64-bit value passes, and one more overflows to the default. Blanks are not
  // trimmed, so " 45" and "45 " are refused too. Bad text never makes the layout fail.
  const std::pair<std::optional<std::string>, std::uint64_t> cases[] = {
      {"45", 45},
      {"+45", 45},
      {"18446744073709551615", 18446744073709551615ull},
      {std::nullopt, 180},
      {"0", 180},
      {"", 180},
      {"+", 180},
      {"++45", 180},
      {"-5", 180},
      {" 45", 180},
      {"45 ", 180},
      {"45s", 180},
      {"4.5", 180},
      {"18446744073709551616", 180},
      {"\xff", 180},
  };
  for (const auto& [text, seconds] : cases) {
    SCOPED_TRACE(text.value_or("(unset)"));
    Vars vars{{"QUILLO_DATA_DIR", "/d"}};
    // Added only when given, so the unset case differs from the empty one even though both yield
    // 180.
    if (text) vars.emplace("QUILLO_LOCAL_STT_STARTUP_SECONDS", *text);
    auto layout = Layout::read(env(vars), bare(dir));
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->startup_timeout.count(), seconds);
  }
}

// With no resources to be found, the flag alone decides. The text is compared as it is: "1 " and
// "01" do not count.
TEST(Layout, InProcessFlagMustBeExactlyOne) {
  base::testing::TempDir dir;
  const std::pair<const char*, bool> cases[] = {{"1", true}, {"0", false}, {"true", false},
                                                {"01", false}, {"1 ", false}, {"", false}};
  for (const auto& [flag, packaged] : cases) {
    SCOPED_TRACE(flag);
    auto layout = Layout::read(env({{"QUILLO_DATA_DIR", "/d"}, {"QUILLO_DESKTOP_IN_PROCESS", flag}}), bare(dir));
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->packaged, packaged);
  }
}

// A packaged installation: <root>/bin/program with <root>/resources.json beside the bin folder.
class PackagedLayout : public ::testing::Test {
 protected:
  // Only the marker is created; each test adds the runtime and converter it needs, so their
  // absence can be tested as well.
  void SetUp() override { touch(dir_ / "app" / "resources.json"); }
  // The program file itself is never created. Only its path matters: two levels up from
  // app/bin/<program> is app.
  Layout::Probes probes() const { return {dir_ / "app" / "bin" / "pellwick-dictate", dir_ / "usr-bin-ffmpeg"}; }
  Layout layout(Vars vars) const {
    // `emplace` keeps a data folder that the test has passed in and fills in "/d" only when there
    // is none.
    vars.emplace("QUILLO_DATA_DIR", "/d");
    auto layout = Layout::read(env(vars), probes());
    // ASSERT cannot be used in a function that returns a value, so a failure is recorded here and
    // an empty layout is returned.
    EXPECT_TRUE(layout.has_value());
    return layout.value_or(Layout{});
  }
  base::testing::TempDir dir_;
};

// A system converter exists as well, which shows that the packaged one is preferred. The flag "0"
// does not switch `packaged` off, since the resources folder is enough.
TEST_F(PackagedLayout, ResourcesGiveRuntimeConverterAndPackaged) {
  std::filesystem::create_directories(dir_ / "app" / "runtime" / "whisper");
  touch(dir_ / "app" / "runtime" / "ffmpeg" / "ffmpeg.exe");
  touch(dir_ / "usr-bin-ffmpeg");
  auto found = layout({{"QUILLO_DESKTOP_IN_PROCESS", "0"}});
  EXPECT_EQ(found.runtime_dir, dir_ / "app" / "runtime" / "whisper");
  EXPECT_EQ(found.ffmpeg_path, dir_ / "app" / "runtime" / "ffmpeg" / "ffmpeg.exe");
  EXPECT_TRUE(found.packaged);
}

TEST_F(PackagedLayout, ConverterFallsBackToTheSystemOne) {
  // Taken before the converter exists; the second call probes again and finds it.
  auto without = layout({});
  EXPECT_FALSE(without.runtime_dir);
  EXPECT_FALSE(without.ffmpeg_path);
  touch(dir_ / "usr-bin-ffmpeg");
  EXPECT_EQ(layout({}).ffmpeg_path, dir_ / "usr-bin-ffmpeg");
}

// The packaged runtime and the system converter both exist, yet the configured paths win. The
// empty converter path is a set value, not an unset one.
TEST_F(PackagedLayout, ConfiguredPathsAreTakenUnchecked) {
  std::filesystem::create_directories(dir_ / "app" / "runtime" / "whisper");
  touch(dir_ / "usr-bin-ffmpeg");
  auto found = layout({{"QUILLO_RUNTIME_DIR", "/nowhere/runtime"}, {"QUILLO_LOCAL_STT_FFMPEG", ""}});
  EXPECT_EQ(found.runtime_dir, "/nowhere/runtime");
  EXPECT_EQ(found.ffmpeg_path, "");
}

TEST_F(PackagedLayout, ResourcesNeedTheMarkerFileAsARegularFile) {
  // The file has to go first, as a folder cannot be created over it. The runtime folder does
  // exist, but without a valid marker it is not considered.
  std::filesystem::remove(dir_ / "app" / "resources.json");
  std::filesystem::create_directories(dir_ / "app" / "resources.json");
  std::filesystem::create_directories(dir_ / "app" / "runtime" / "whisper");
  auto found = layout({});
  EXPECT_FALSE(found.packaged);
  EXPECT_FALSE(found.runtime_dir);
}

}  // namespace
