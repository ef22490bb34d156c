/*
 * Checks the memory report parser on single lines, then the snapshot built on it, first with fake
 * facts and last on the running machine.
 */
#include "apps/api/local_stt/hardware.h"

#include <gtest/gtest.h>

#include "apps/api/local_stt/hardware/facts_fake.h"
#include "apps/api/local_stt/hardware/memory.h"

namespace local_stt::hardware {
namespace {

TEST(MemoryFigure, ReadsKilobyteLinesAndRefusesAnythingElse) {
  struct Case {
    const char* line;
    std::optional<std::uint64_t> bytes;
  } cases[] = {
      {"MemTotal:       16318764 kB", 16318764ull * 1024},
      {"MemTotal: +2 kB", 2048},
      {"MemTotal: 512", 512},                      // no unit: bytes
      {"MemTotal: -5 kB", std::nullopt},           // negative
      {"MemTotal: 5 MB", std::nullopt},            // another unit
      {"MemTotal: 5x kB", std::nullopt},
      {"MemTotal:  kB", std::nullopt},
      {"MemTotal: 18014398509481984 kB", std::nullopt},      // 2^54 KiB does not fit 64 bits
      {"MemTotal: 99999999999999999999999", std::nullopt},  // past u64 before scaling
      {"MemTotalX: 5 kB", std::nullopt},                     // another key that starts alike
  };
  // The line under test sits between two valid ones, so the parser must skip a line to reach it,
  // and a refused value must not be replaced by a neighbour's.
  for (const auto& c : cases) {
    const std::string report = std::string("MemFree: 1 kB\n") + c.line + "\nMemAvailable: 3 kB\n";
    EXPECT_EQ(memory::figure(report, "MemTotal"), c.bytes) << c.line;
  }
  EXPECT_EQ(memory::figure("MemFree: 1 kB\n", "MemTotal"), std::nullopt);
}

TEST(HardwareSnapshot, UnknownFactsAreNullOrOneThread) {
  FakeFacts facts;
  facts.arch = "aarch64";
  Hardware none = snapshot(facts);
  EXPECT_EQ(none.cpu_threads, 1u);
  // Unknown memory must appear in the JSON as null instead of being left out.
  EXPECT_EQ(base::json::to_text(none),
            R"({"architecture":"aarch64","cpu_threads":1,"total_ram_bytes":null,"available_ram_bytes":null,)"
            R"("parakeet_cpu_supported":true})");

  facts.threads = 6;
  // MemFree differs from MemAvailable, so reading the wrong line would give 1,024 instead of
  // 4,096.
  facts.memory_report = "MemTotal: 8 kB\nMemFree: 1 kB\nMemAvailable: 4 kB\n";
  Hardware known = snapshot(facts);
  EXPECT_EQ(known.cpu_threads, 6u);
  EXPECT_EQ(known.total_ram_bytes, 8192u);
  EXPECT_EQ(known.available_ram_bytes, 4096u);
}

// The real figures vary, so only relations that hold on any Linux machine are checked; both memory
// lines must be found in the kernel's actual report.
TEST(HardwareSnapshot, ThisMachineReportsItsMemory) {
  Hardware here = snapshot();
  EXPECT_FALSE(here.architecture.empty());
  EXPECT_GE(here.cpu_threads, 1u);
  ASSERT_TRUE(here.total_ram_bytes.has_value());
  ASSERT_TRUE(here.available_ram_bytes.has_value());
  EXPECT_LE(*here.available_ram_bytes, *here.total_ram_bytes);
}

}  // namespace
}  // namespace local_stt::hardware
