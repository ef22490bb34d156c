// The local app origin: the address under which the window shell serves the embedded pages to the
// windows "main", "overlay" and "tray-menu" (a custom scheme registered with the web view), and the
// only origin the pages and the IPC checks accept as the application's own.
#pragma once

#include <string_view>

namespace context {

inline constexpr std::string_view kScheme = "pellwick";
inline constexpr std::string_view kOrigin = "pellwick://localhost";

}  // namespace context
