// Where the hardware facts come from: the running system (facts_linux.cpp) or a fake in tests
// (facts_fake.h). Each call reads afresh; blocking, any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace local_stt::hardware {

class Facts {
 public:
  virtual ~Facts() = default;
  // The processor architecture the program was built for, e.g. "x86_64" or "aarch64".
  virtual std::string architecture() = 0;
  // The threads this process may run on; nothing when it cannot be told.
  virtual std::optional<unsigned> parallelism() = 0;
  // The text of the kernel's memory report (the /proc/meminfo format); nothing when unreadable.
  virtual std::optional<std::string> meminfo() = 0;
};

std::unique_ptr<Facts> system_facts();

}  // namespace local_stt::hardware
