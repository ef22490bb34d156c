// What a text-model request learns about itself (admission refused, when the answer began and
// ended, token counts, who served it), recorded into the record of the work in progress when the
// caller has put one in scope, and dropped otherwise. A mode run installs its diagnostics record
// with a `FactsScope` around the blocking request; callers that keep no diagnostics do nothing.
//
// The scope is per thread, which is per task here: a request runs on its caller's thread from
// start to end. Scopes nest; the innermost one receives. The record's mutex is held for one change
// only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace cleanup {

struct TextFacts {
  std::optional<bool> local_capacity_exhausted;
  std::optional<std::uint64_t> first_response_ms;
  std::optional<std::uint64_t> response_complete_ms;
  std::optional<std::uint64_t> input_tokens;
  std::optional<std::uint64_t> output_tokens;
  std::optional<std::uint64_t> thought_tokens;
  std::optional<std::string> served_by;
  friend bool operator==(const TextFacts&, const TextFacts&) = default;
};

// A record that several threads may read while a request writes it.
class SharedFacts {
 public:
  void update(const std::function<void(TextFacts&)>& change) {
    std::lock_guard g(mutex_);
    change(facts_);
  }
  TextFacts copy() const {
    std::lock_guard g(mutex_);
    return facts_;
  }

 private:
  mutable std::mutex mutex_;
  TextFacts facts_;
};

// Puts `record` in scope on this thread until destroyed; the previous scope returns then.
class FactsScope {
 public:
  explicit FactsScope(std::shared_ptr<SharedFacts> record);
  ~FactsScope();
  FactsScope(const FactsScope&) = delete;
  FactsScope& operator=(const FactsScope&) = delete;

 private:
  std::shared_ptr<SharedFacts> previous_;
};

// Applies `change` to the record in scope on this thread; nothing when there is none. Never fails.
void note_facts(const std::function<void(TextFacts&)>& change);

}  // namespace cleanup
