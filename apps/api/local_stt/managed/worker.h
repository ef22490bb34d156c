// What a speech worker start is made of, apart from the runtime's state: the worker program's
// command line for a model and device, and the readiness test of its answers. The start itself,
// its supervision, stop and failure recording are operations of ManagedRuntime (managed/worker.cpp).
// Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/api/local_stt/catalog/model.h"
#include "apps/api/local_stt/managed/execution.h"

namespace local_stt::managed::worker {

// The arguments after the program path. `parallelism` is the machine's available parallelism
// (0 when unknown): a whisper-server on the CPU uses it up to 16, or 4 when unknown.
std::vector<std::string> arguments(const catalog::ModelSpec& model, execution::Device device, unsigned parallelism);

// The readiness path of the worker program for `model`: "/ready" (nemo-speech) or "/health".
std::string_view readiness_path(std::string_view model);

// The readiness body of a 2xx answer: nemo-speech needs {"ready": true}; whisper-server needs
// "status" "ok", "quillo_protocol" the integer 1 (1.0 does not count) and "warm" true.
bool ready_body(std::string_view model, std::string_view body);

}  // namespace local_stt::managed::worker
