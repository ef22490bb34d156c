#include "apps/desktop/assets/generator.h"

#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "base/testing/temp_dir.h"

namespace assets {
namespace {

void write(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(AssetGenerator, KeysAreSortedPathsUnderTheFolder) {
  base::testing::TempDir dir;
  write(dir / "b.js", "b");
  write(dir / "a/z.css", "z");
  write(dir / "a/b/c.html", std::string("\0\x01", 2));
  auto files = collect(dir.path());
  ASSERT_TRUE(files.has_value()) << files.error();
  ASSERT_EQ(files->size(), 3u);
  EXPECT_EQ((*files)[0].key, "/a/b/c.html");
  EXPECT_EQ((*files)[0].bytes, std::string("\0\x01", 2));
  EXPECT_EQ((*files)[1].key, "/a/z.css");
  EXPECT_EQ((*files)[2].key, "/b.js");
}

// A link could pull any file of the build machine into the program.
TEST(AssetGenerator, RefusesSymbolicLinks) {
  base::testing::TempDir dir;
  write(dir / "index.html", "<html>");
  ASSERT_EQ(::symlink("/etc/hostname", (dir / "leak.txt").c_str()), 0);
  auto files = collect(dir.path());
  ASSERT_FALSE(files.has_value());
  EXPECT_NE(files.error().find("leak.txt"), std::string::npos) << files.error();
}

TEST(AssetGenerator, RefusesAMissingFolderAndABadName) {
  base::testing::TempDir dir;
  EXPECT_FALSE(collect(dir / "missing").has_value());
  EXPECT_FALSE(generate({}, "not-an-identifier", "x.h").has_value());
  EXPECT_FALSE(generate({}, "9lives", "x.h").has_value());
}

TEST(AssetGenerator, HashSourceOfKnownBytes) {
  // echo -n "" | openssl dgst -sha256 -binary | base64
  EXPECT_EQ(hash_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

// Bytes that would end or bend a C++ literal come out as escapes; the fixture table, built by
// this generator, proves the whole source compiles and reads back.
TEST(AssetGenerator, SourceEscapesQuotesBackslashesAndDigitsAfterEscapes) {
  std::vector<SourceFile> files{{"/q\"\\.txt", "x"}};
  auto g = generate(files, "escaped", "apps/desktop/assets/escaped.h");
  ASSERT_TRUE(g.has_value()) << g.error();
  EXPECT_NE(g->source.find("\"/q\\042\\134.txt\""), std::string::npos);
  EXPECT_NE(g->header.find("const Table& escaped();"), std::string::npos);
}

}  // namespace
}  // namespace assets
