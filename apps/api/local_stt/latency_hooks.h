// Where the local speech code reports latency marks, counters and details of a recording. Plain
// functions rather than the latency registry itself, which sits above this module; the service
// binds them to its tracker. Any member may be empty: nothing is reported then. Called from any
// thread; each call must be quick and never fail.
#pragma once

#include <functional>
#include <string_view>

#include "base/json/document.h"
#include "base/uuid.h"

namespace local_stt {

struct LatencyHooks {
  std::function<void(const base::Uuid& recording, std::string_view stage)> mark;
  std::function<void(const base::Uuid& recording, std::string_view counter)> count;
  std::function<void(const base::Uuid& recording, std::string_view name, base::json::Value value)> detail;
};

}  // namespace local_stt
