// Facts handed in by a test.
#pragma once

#include "apps/api/local_stt/hardware/facts.h"

namespace local_stt::hardware {

// Answers with whatever the test stores in its public fields; threads and memory report start
// absent, which leads snapshot to one thread and null memory.
class FakeFacts : public Facts {
 public:
  std::string arch = "aarch64";
  std::optional<unsigned> threads;
  std::optional<std::string> memory_report;

  std::string architecture() override { return arch; }
  std::optional<unsigned> parallelism() override { return threads; }
  std::optional<std::string> meminfo() override { return memory_report; }
};

}  // namespace local_stt::hardware
