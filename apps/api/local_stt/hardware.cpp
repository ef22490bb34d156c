#include "apps/api/local_stt/hardware.h"

#include "apps/api/local_stt/hardware/memory.h"

namespace local_stt::hardware {

Hardware snapshot(Facts& facts) {
  Hardware out;
  out.architecture = facts.architecture();
  out.cpu_threads = facts.parallelism().value_or(1);
  if (auto report = facts.meminfo()) {
    out.total_ram_bytes = memory::figure(*report, "MemTotal");
    // What a new worker can get without pushing others out: free pages plus reclaimable cache.
    out.available_ram_bytes = memory::figure(*report, "MemAvailable");
  }
  return out;
}

Hardware snapshot() { return snapshot(*system_facts()); }

}  // namespace local_stt::hardware
