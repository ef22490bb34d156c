/*
 * Saves and reads the rollback record in a temporary folder, with envelopes signed by a real
 * minisign key. Most tests write a record through remember, or directly when the bytes must be
 * damaged, and then look at what previous returns. The State folder does not exist at first, so a
 * test that writes the record directly has to create it. The last test makes saving fail and
 * checks what is left on disk.
 */
#include "apps/desktop/updates/security/rollback.h"

#include <gtest/gtest.h>

#include "apps/desktop/updates/security/minisign_fixture.h"
#include "base/fs/atomic_file.h"
#include "base/fs/folder.h"
#include "base/fs/read.h"
#include "base/testing/temp_dir.h"

namespace update_security {
namespace {

using testing::good_manifest;
using testing::MinisignKey;

class RollbackTest : public ::testing::Test {
 protected:
  // Declared before the two members below because both are initialised from it.
  base::testing::TempDir dir_;
  MinisignKey key_{dir_ / "key"};
  std::filesystem::path record_ = dir_ / "State" / "update-release.json";
};

TEST_F(RollbackTest, NoRecordMeansNoPreviousRelease) {
  // Not even the State folder exists here; opening the record then fails with ENOENT, which counts
  // as no record and not as an error.
  auto none = previous(record_, key_.trust_key());
  ASSERT_TRUE(none.has_value()) << none.error();
  EXPECT_FALSE(none->has_value());
}

TEST_F(RollbackTest, RememberedEnvelopeIsKeptByteForByteAndReadBack) {
  auto envelope = key_.envelope(base::json::to_text(good_manifest()));
  envelope.signature = "\n" + envelope.signature + "\n";  // served with white space, kept with it
  ASSERT_TRUE(remember(record_, envelope).has_value());
  // JSON writes each line feed as a backslash and an n, so the expected text holds the escapes,
  // and substr removes the two real line feeds added above.
  EXPECT_EQ(base::fs::read_file(record_).value(),
            R"({"payload":")" + envelope.payload + R"(","signature":"\n)" + envelope.signature.substr(1, envelope.signature.size() - 2) + R"(\n"})");
  // The added white space must not stop the signature from being verified when the record is read
  // back.
  auto manifest = previous(record_, key_.trust_key());
  ASSERT_TRUE(manifest.has_value() && manifest->has_value());
  EXPECT_EQ((*manifest)->version, "1.5.0");

  // A newer release replaces it.
  auto newer = good_manifest(1'700'000'100);
  newer.version = "1.6.0";
  ASSERT_TRUE(remember(record_, key_.envelope(base::json::to_text(newer))).has_value());
  EXPECT_EQ(previous(record_, key_.trust_key()).value()->version, "1.6.0");
}

TEST_F(RollbackTest, ExpiredRecordAndTheOldApplicationIdentifierStillServe) {
  // Issued at second 1 and expiring at 86,401: a well-formed window, long past. The call to
  // previous takes no clock, so the record can still show which release was seen last.
  auto m = good_manifest(1);  // expired decades ago
  m.app = "com.vantel.quillo";
  ASSERT_TRUE(remember(record_, key_.envelope(base::json::to_text(m))).has_value());
  auto manifest = previous(record_, key_.trust_key());
  ASSERT_TRUE(manifest.has_value()) << manifest.error();
  EXPECT_EQ((*manifest)->app, "com.vantel.quillo");
}

TEST_F(RollbackTest, DamagedOrUnreadableRecords) {
  // The rows below write the file themselves instead of calling remember, which would have made
  // this folder.
  ASSERT_TRUE(base::fs::make_private_dir(record_.parent_path()).has_value());
  const auto good = base::json::to_text(key_.envelope(base::json::to_text(good_manifest())));
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The extra-key row cuts off the closing brace and adds a member before a new one, so the JSON
  // stays valid. The padded row is also valid JSON, as trailing white space is allowed, so only
  // its length can refuse it.
  const Case cases[] = {
      {"not JSON", "{"},
      {"array form", "[\"a\",\"b\"]"},
      {"extra key", good.substr(0, good.size() - 1) + R"(,"x":1})"},
      {"signed by another key", base::json::to_text(MinisignKey(dir_ / "other").envelope(base::json::to_text(good_manifest())))},
      // The good record padded with white space to one byte past the limit.
      {"65,537 bytes", good + std::string(kMaxRecordBytes + 1 - good.size(), ' ')},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(base::fs::write_file_atomically(record_, c.bytes).has_value());
    auto result = previous(record_, key_.trust_key());
    // Success becomes the word "read", so a damaged record that was accepted shows up as a plain
    // mismatch.
    EXPECT_EQ(result ? std::string("read") : result.error(), invalid()) << c.name;
  }
  // Exactly at the limit still reads.
  ASSERT_TRUE(base::fs::write_file_atomically(record_, good + std::string(kMaxRecordBytes - good.size(), ' ')).has_value());
  // At 65,536 bytes the reader's buffer, one byte larger, is not filled, so the record counts as
  // within the limit.
  EXPECT_TRUE(previous(record_, key_.trust_key()).has_value());

  // A record that exists but cannot be opened (its parent is a file).
  auto blocked = previous(record_ / "update-release.json", key_.trust_key());
  // Opening a path below a regular file fails with ENOTDIR, not ENOENT, so it must not pass for a
  // missing record; otherwise the rollback check would be skipped.
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error(), kRecordUnreadable);
}

TEST_F(RollbackTest, FailedSaveKeepsTheOldRecord) {
  // A bare file name has an empty parent path and is refused before anything is written.
  EXPECT_EQ(remember("update-release.json", Envelope{}).error(), invalid());
  // A folder in the record's place: the rename over it fails.
  ASSERT_TRUE(base::fs::make_private_dir(record_).has_value());
  EXPECT_EQ(remember(record_, key_.envelope("x")).error(), kRecordUnsaved);
  // The temporary file is gone.
  auto entries = base::fs::list_dir(record_.parent_path());
  ASSERT_TRUE(entries.has_value());
  // The one entry is the folder standing in the record's place; a leftover temporary file would
  // make it two.
  EXPECT_EQ(entries->size(), 1u);
}

}  // namespace
}  // namespace update_security
