// notices_index, notice_text, notices_folder and legal_open, the main page's About and licence
// commands. Main thread; the opener of legal_open is waited for.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "apps/desktop/ipc/dispatch.h"
#include "apps/desktop/shell/application.h"

namespace notices {

inline constexpr std::string_view kUnknownLink = "Unknown link.";
inline constexpr std::string_view kPageNotOpened = "The page could not be opened. It is at ";
inline constexpr std::string_view kPathUnavailable = "Application path unavailable.";

// The address of a link name, or none for a name outside the table (compared byte for byte).
std::optional<std::string> link_address(std::string_view name);

shell::Operations operations(const std::shared_ptr<shell::Application>& app);

}  // namespace notices
