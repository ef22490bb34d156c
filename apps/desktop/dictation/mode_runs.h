// The API's mode service as the desktop's dictation commands see it: the capture commands bind a
// dictation's mode and context through `CaptureModes`, the delivery reads and waits for the mode's
// result through `delivery::ModeResults`. Both are opened on first use (the mode service opens the
// pipeline), and a failed opening is the caller's sentence and is tried again by the next call.
// Any thread.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "apps/api/service.h"
#include "apps/desktop/delivery/mode_results.h"
#include "apps/desktop/dictation/capture_modes.h"

namespace shell {

std::function<std::expected<std::shared_ptr<CaptureModes>, std::string>()> capture_modes(
    std::shared_ptr<api::Service> service);

delivery::ModeResultsSource mode_results(std::shared_ptr<api::Service> service);

}  // namespace shell
