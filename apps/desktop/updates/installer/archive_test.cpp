/*
 * Checks unpack against one archive made by the real tar program and many assembled in memory.
 * Entry values go through archive_of, which lays out headers, data and the end marker with
 * checksums that hold, so a refusal comes from the rule under test and not from a malformed
 * header. The damage cases then cut, alter or extend such a good archive. Every unpack gets its
 * own temporary folder, so no case sees another's files.
 */
#include "apps/desktop/updates/installer/archive.h"

#include <gtest/gtest.h>

#include <cstring>

#include <fmt/format.h>

#include "apps/desktop/updates/security/minisign_fixture.h"
#include "base/fs/entry.h"
#include "base/fs/folder.h"
#include "base/fs/read.h"
#include "base/fs/status.h"
#include "base/testing/temp_dir.h"

namespace updater {
namespace {

// One ustar entry, built by hand so a test can write what no honest packer would.
struct Entry {
  // Cut at 100 bytes by archive_of, which never fills the header's prefix field.
  std::string name;
  char type = '0';
  std::string data;
  std::string link;
  unsigned mode = 0644;
};

Entry file(std::string name, std::string data) { return Entry{std::move(name), '0', std::move(data), {}, 0644}; }
Entry folder(std::string name) { return Entry{std::move(name), '5', {}, {}, 0755}; }
Entry link(std::string name, std::string target) { return Entry{std::move(name), '2', {}, std::move(target), 0777}; }
// For entry types unpack has no case for, such as '1', '3' and 'x'.
Entry other(std::string name, char type, std::string data = {}, std::string target = {}) {
  return Entry{std::move(name), type, std::move(data), std::move(target), 0644};
}

std::string archive_of(const std::vector<Entry>& entries) {
  std::string out;
  for (const auto& e : entries) {
    std::string h(512, '\0');
    std::memcpy(h.data(), e.name.data(), std::min<std::size_t>(e.name.size(), 100));
    // Writes width - 1 octal digits and leaves the last byte as the NUL already there: mode 0644
    // in a field of 8 becomes "0000644" and a NUL.
    auto put = [&](std::size_t at, std::size_t width, std::uint64_t v) {
      auto text = fmt::format("{:0{}o}", v, width - 1);
      std::memcpy(h.data() + at, text.data(), text.size());
    };
    put(100, 8, e.mode);
    put(108, 8, 0);
    put(116, 8, 0);
    put(124, 12, e.data.size());
    put(136, 12, 0);
    h[156] = e.type;
    std::memcpy(h.data() + 157, e.link.data(), std::min<std::size_t>(e.link.size(), 100));
    // The literal is split because "\000" would be read as one octal escape; this way the magic's
    // NUL is followed by the two digits of the version.
    std::memcpy(h.data() + 257, "ustar\0" "00", 8);
    // The sum counts its own field as eight spaces, as checksum_holds does, so this must follow
    // every other header write.
    std::memset(h.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    auto text = fmt::format("{:06o}", sum);
    std::memcpy(h.data() + 148, text.data(), 6);
    h[154] = '\0';
    out += h;
    out += e.data;
    // Pads the data to a whole block: 5 bytes get 507 zeros, while 0 or 512 bytes get none thanks
    // to the outer remainder.
    out.append((512 - e.data.size() % 512) % 512, '\0');
  }
  out.append(1024, '\0');
  return out;
}

TEST(Unpack, ATreePackedByTarComesOutWithItsModesAndLinks) {
  base::testing::TempDir dir;
  const auto source = dir / "source";
  ASSERT_TRUE(base::fs::make_private_dir(source / "bin").has_value());
  ASSERT_TRUE(base::fs::make_private_dir(source / "Resources" / "runtime").has_value());
  // Packing "." also yields an entry for the tree's own folder, which unpack skips, and names that
  // start with "./", which it strips.
  ASSERT_EQ(update_security::testing::run_program({"sh", "-c", fmt::format(
      "printf '#!/bin/sh\\n' > '{0}/bin/app' && chmod 4755 '{0}/bin/app' && printf data > '{0}/Resources/runtime/w' "
      "&& ln -s ../Resources/runtime/w '{0}/bin/w' && tar --format=ustar -C '{0}' -cf '{1}' .",
      source.string(), (dir / "tree.tar").string())}), 0);
  auto bytes = base::fs::read_file(dir / "tree.tar");
  ASSERT_TRUE(bytes.has_value());
  ASSERT_TRUE(base::fs::make_private_dir(dir / "out").has_value());
  auto done = unpack(*bytes, dir / "out");
  ASSERT_TRUE(done.has_value()) << done.error();
  auto app = base::fs::link_status(dir / "out" / "bin" / "app");
  ASSERT_TRUE(app.has_value());
  EXPECT_EQ(app->mode, 0755u);  // set-user-id dropped
  EXPECT_EQ(base::fs::read_link(dir / "out" / "bin" / "w").value(), "../Resources/runtime/w");
  EXPECT_EQ(base::fs::read_file(dir / "out" / "bin" / "w").value(), "data");
}

TEST(Unpack, RefusesWhatCouldWriteOutsideTheTree) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
  };
  // In the link-through-a-link case both targets pass the lexical check: `d/up` leads to the root
  // and `l` to d, up, x. Only the pass after the last entry sees that d/up is itself a link and
  // refuses.
  const Case cases[] = {
      {"absolute name", {file("/etc/evil", "x")}},
      {"climbing name", {file("bin/../../evil", "x")}},
      {"link leaving the tree", {folder("bin"), link("bin/l", "../../etc")}},
      {"absolute link", {link("l", "/etc")}},
      {"name under a link", {link("l", "."), file("l/evil", "x")}},
      {"link through a link", {folder("d"), link("d/up", ".."), link("l", "d/up/x")}},
      {"repeated name", {file("a", "1"), file("a", "2")}},
      {"hard link", {file("a", "1"), other("b", '1', {}, "a")}},
      {"device", {other("null", '3')}},
      {"pax header", {other("PaxHeaders/a", 'x', "30 path=/etc/passwd\n")}},
  };
  for (const auto& c : cases) {
    base::testing::TempDir dir;
    const auto out = dir / "tree";
    ASSERT_TRUE(base::fs::make_private_dir(out).has_value());
    EXPECT_FALSE(unpack(archive_of(c.entries), out).has_value()) << c.name;
    // The tree sits one folder below `dir`, so the climbing name would land exactly here if it
    // were followed.
    EXPECT_FALSE(base::fs::is_present(dir / "evil").value()) << c.name;
  }
}

TEST(Unpack, RefusesDamagedArchives) {
  // 2048 bytes: a header, one data block and two zero blocks. The cuts below count on this layout.
  const std::string good = archive_of({file("a", "hello")});
  std::string bad_sum = good;
  bad_sum[0] = 'b';
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The cut at 515 leaves 3 data bytes where a padded block of 512 is due; the one at 1024 drops
  // both zero blocks.
  const Case cases[] = {
      {"checksum", bad_sum},
      {"cut in the data", good.substr(0, 515)},
      {"no end marker", good.substr(0, 1024)},
      {"not an archive", std::string(2048, 'x')},
      {"one zero block as the end", good.substr(0, good.size() - 512)},
      {"a header after one zero block", good.substr(0, 1024 + 512) + archive_of({file("b", "dropped")})},
      {"more than padding after the end", good + "x"},
      {"padding cut short of a block", good.substr(0, good.size() - 1)},
  };
  for (const auto& c : cases) {
    // A fresh folder each time: an `a` written by an earlier case would make the exclusive open
    // fail and hide the reason under test.
    base::testing::TempDir dir;
    EXPECT_FALSE(unpack(c.bytes, dir.path()).has_value()) << c.name;
  }
  base::testing::TempDir dir;
  ASSERT_TRUE(unpack(good, dir.path()).has_value());
  EXPECT_EQ(base::fs::read_file(dir / "a").value(), "hello");
  // A packer's record padding after the two zero blocks is fine.
  base::testing::TempDir padded;
  EXPECT_TRUE(unpack(good + std::string(8192, '\0'), padded.path()).has_value());
}

}  // namespace
}  // namespace updater
