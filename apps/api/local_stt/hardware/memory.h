// Reading one figure out of the kernel's memory report. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace local_stt::hardware::memory {

// The figure of line `key` ("MemTotal", "MemAvailable") in bytes. Nothing when the line is absent
// or its value is not an unsigned decimal number (an optional "+" and digits) followed by "kB" or
// by nothing, or when the bytes do not fit 64 bits.
std::optional<std::uint64_t> figure(std::string_view report, std::string_view key);

}  // namespace local_stt::hardware::memory
