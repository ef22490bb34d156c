/*
 * Keeps a bounded queue of samples per text key behind one mutex. Writer and reader build the key
 * with the same function, before locking, so they agree on it and no serialization runs under the
 * lock.
 */
#include "apps/api/cleanup/interfaces/response_times.h"

#include "base/json/codec.h"

namespace cleanup {

std::string ResponseTimes::key(const transcription::ModelSelection& selection, bool fast) {
  std::string out = "[";
  base::json::append_text(out, selection);
  out += fast ? ",true]" : ",false]";
  return out;
}

void ResponseTimes::record(const transcription::ModelSelection& selection, bool fast, std::uint64_t ms) {
  auto k = key(selection, fast);
  std::lock_guard g(mutex_);
  auto& ring = rings_[k];
  // Evicting before appending caps the ring: a 21st sample pushes out the first.
  if (ring.size() == kRing) ring.pop_front();
  ring.push_back(ms);
}

std::vector<std::uint64_t> ResponseTimes::samples(const transcription::ModelSelection& selection, bool fast) const {
  auto k = key(selection, fast);
  std::lock_guard g(mutex_);
  // A lookup by find adds no empty ring for a key never recorded.
  auto it = rings_.find(k);
  if (it == rings_.end()) return {};
  return {it->second.begin(), it->second.end()};
}

std::shared_ptr<ResponseTimes> response_times() {
  static const std::shared_ptr<ResponseTimes> table = std::make_shared<ResponseTimes>();
  return table;
}

}  // namespace cleanup
