/*
 * Checks the digests against known values, whether the input comes whole or in pieces, and that a
 * copied hash goes its own way.
 */
#include "base/sha256.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Sha256, KnownDigestsInOneCallAndInPieces) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 h;
  h.update("a");
  h.update("bc");
  EXPECT_EQ(h.finish_hex(), sha256_hex("abc"));
  Sha256 raw;
  raw.update("abc");
  auto bytes = raw.finish();
  // The first and last bytes match the ends of the hex digest above, "ba" and "ad", so the byte
  // order agrees.
  EXPECT_EQ(bytes[0], 0xba);
  EXPECT_EQ(bytes[31], 0xad);
}

}  // namespace
}  // namespace base

TEST(Sha256, CopyContinuesIndependently) {
  base::Sha256 running;
  running.update("hello ");
  // Branched in mid-message: both hashes share "hello " and then differ.
  auto branch = running.copy();
  branch.update("world");
  running.update("there");
  EXPECT_EQ(branch.finish_hex(), base::sha256_hex("hello world"));
  EXPECT_EQ(running.finish_hex(), base::sha256_hex("hello there"));
}
