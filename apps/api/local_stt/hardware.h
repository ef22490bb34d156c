// The machine facts shown beside the execution backend: the architecture the program was built
// for, the usable processor threads, and memory. The snapshot never fails: a fact that cannot be
// read is null (memory) or 1 (threads). Blocks on reading the facts source; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "apps/api/local_stt/hardware/facts.h"
#include "base/json/codec.h"

namespace local_stt::hardware {

struct Hardware {
  std::string architecture;
  std::uint64_t cpu_threads = 1;
  std::optional<std::uint64_t> total_ram_bytes;      // written as null when unknown
  std::optional<std::uint64_t> available_ram_bytes;  // written as null when unknown
  bool parakeet_cpu_supported = true;
  friend bool operator==(const Hardware&, const Hardware&) = default;
};

Hardware snapshot(Facts& facts);
// The snapshot of this machine.
Hardware snapshot();

}  // namespace local_stt::hardware

template <>
struct base::json::Record<local_stt::hardware::Hardware> {
  using T = local_stt::hardware::Hardware;
  static constexpr std::string_view name = "Hardware";
  static constexpr auto fields = std::make_tuple(
      field("architecture", &T::architecture), field("cpu_threads", &T::cpu_threads),
      field("total_ram_bytes", &T::total_ram_bytes, kNullWhenAbsent),
      field("available_ram_bytes", &T::available_ram_bytes, kNullWhenAbsent),
      field("parakeet_cpu_supported", &T::parakeet_cpu_supported));
};
