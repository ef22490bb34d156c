// A free loopback port for a worker that binds it itself: the system picks one for a listener on
// 127.0.0.1 that is closed at once. Another process may take the port before the worker does,
// which is why the worker's answers are only trusted once its ownership of the port is checked
// (port_owner.h). Blocking briefly; any thread.
#pragma once

#include <cstdint>

#include "apps/api/transcription/error.h"

namespace cleanup::local_text::runtime {

transcription::Result<std::uint16_t> pick_loopback_port();

}  // namespace cleanup::local_text::runtime
