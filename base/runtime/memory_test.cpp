#include "base/runtime/memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// The resident size of this process in KiB (VmRSS).
long resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

struct Free {
  void operator()(char* p) const { std::free(p); }
};

// Blocks below the allocator's mmap threshold come from the heap; freed while a later block stays,
// their pages are not at the heap's top, and only the give-back returns them.
TEST(Memory, GivingBackFreeMemoryLowersTheResidentSize) {
  constexpr std::size_t kBlock = 64 * 1024;
  constexpr int kBlocks = 256;  // 16 MiB
  std::vector<std::unique_ptr<char, Free>> blocks;
  for (int i = 0; i < kBlocks; ++i) {
    blocks.emplace_back(static_cast<char*>(std::malloc(kBlock)));
    ASSERT_NE(blocks.back(), nullptr);
    std::memset(blocks.back().get(), 1, kBlock);
  }
  std::unique_ptr<char, Free> last(static_cast<char*>(std::malloc(kBlock)));
  std::memset(last.get(), 1, kBlock);
  blocks.clear();
  const long held = resident_kib();
  base::runtime::give_back_free_memory();
  const long after = resident_kib();
  ASSERT_GT(held, 0);
  EXPECT_LT(after, held - 12 * 1024) << "held " << held << " KiB, after " << after << " KiB";
}

}  // namespace
