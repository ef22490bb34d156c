// The diagnostics record of the work in progress, reachable without being passed down: the text
// client, the reply checks and the hedge record into whatever record is in scope, and do nothing
// when none is (callers that keep no diagnostics).
//
// A scope belongs to one thread, which is one task here: `measure_into` installs a record for the
// duration of its work on the calling thread. Scopes nest; the innermost receives. Work that hops
// to another thread takes `current()` with it and installs it there (or passes the record on
// explicitly). A record's mutex is held for one change or one copy, never across a wait.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "apps/api/cleanup/modes/diagnostics.h"
#include "base/clock.h"

namespace cleanup::modes::diagnostics {

// One run's record, shared by the run, the live diagnostics map and its readers. Any thread.
class Shared {
 public:
  Shared() = default;
  explicit Shared(Diagnostics initial) : record_(std::move(initial)) {}

  void update(const std::function<void(Diagnostics&)>& change) {
    std::lock_guard g(mutex_);
    change(record_);
  }
  Diagnostics copy() const {
    std::lock_guard g(mutex_);
    return record_;
  }

 private:
  mutable std::mutex mutex_;
  Diagnostics record_;
};

// Installs `record` as this thread's record until destroyed (the previous one returns then). The
// text client's own facts (timings, tokens, who served) land in the same record while it is in
// scope.
class Scope {
 public:
  explicit Scope(std::shared_ptr<Shared> record);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  std::shared_ptr<Shared> previous_;
  struct Facts;
  std::unique_ptr<Facts> facts_;
};

// The record in scope on this thread, or null.
std::shared_ptr<Shared> current();

// Applies `change` to the record in scope; nothing when there is none. Never fails; waits only for
// the record's mutex.
void update(const std::function<void(Diagnostics&)>& change);

// Whole milliseconds of `d`, truncated.
std::uint64_t whole_ms(base::Clock::Duration d);

template <class R>
struct Measured {
  R result;
  Diagnostics diagnostics;  // a copy taken at the end, `processing_ms` = the work's duration
};

// Runs `work` on this thread with `record` in scope and returns its result with a copy of the
// record whose `processing_ms` is the work's duration on `clock`; the record itself keeps its
// own `processing_ms`. Blocks for as long as the work does.
template <class Work>
auto measure_into(const std::shared_ptr<Shared>& record, const base::Clock& clock, Work&& work)
    -> Measured<std::invoke_result_t<Work&>> {
  const auto start = clock.now();
  auto result = [&] {
    Scope scope(record);
    return std::invoke(work);
  }();
  Diagnostics copy = record->copy();
  copy.processing_ms = whole_ms(clock.now() - start);
  return {std::move(result), std::move(copy)};
}

}  // namespace cleanup::modes::diagnostics
