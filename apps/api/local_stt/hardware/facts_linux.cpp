#include <sched.h>

#include "apps/api/local_stt/hardware/facts.h"
#include "base/fs/read.h"

namespace local_stt::hardware {
namespace {

class LinuxFacts : public Facts {
 public:
  std::string architecture() override {
#if defined(__aarch64__)
    return "aarch64";
#elif defined(__x86_64__)
    return "x86_64";
#else
    return "unknown";
#endif
  }

  // The threads of the affinity mask, which a container or taskset narrows, rather than the
  // machine's processor count.
  std::optional<unsigned> parallelism() override {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return std::nullopt;
    const int count = CPU_COUNT(&set);
    if (count <= 0) return std::nullopt;
    return static_cast<unsigned>(count);
  }

  std::optional<std::string> meminfo() override {
    auto text = base::fs::read_file("/proc/meminfo");
    if (!text.has_value()) return std::nullopt;
    return std::move(*text);
  }
};

}  // namespace

std::unique_ptr<Facts> system_facts() { return std::make_unique<LinuxFacts>(); }

}  // namespace local_stt::hardware
