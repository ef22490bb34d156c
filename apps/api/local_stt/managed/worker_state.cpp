/*
 * Reads the served model's name out of a worker state.
 */
#include "apps/api/local_stt/managed/worker_state.h"

namespace local_stt::managed {

// The pointer leads into `state`, so it must not be used after that state changes or ends.
const std::string* serving_model(const WorkerState& state) {
  if (auto* s = std::get_if<worker::Starting>(&state)) return &s->model;
  if (auto* r = std::get_if<worker::Ready>(&state)) return &r->model;
  return nullptr;
}

}  // namespace local_stt::managed
