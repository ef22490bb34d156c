// "Run elsewhere and wait with a deadline", the one way to do it: runs `body` on an executor, or on
// a fresh thread of its own, and waits until it returns, the deadline passes on the given clock, or
// the caller's stop token fires. The body gets a stop token that is set when the wait ends early.
//
// The body never outlives the call: when the wait ends early the body's token is set and the call
// keeps waiting (for real) until a started body has returned, so the body may use the caller's
// locals; a body still queued on the executor is never started. The body must therefore return
// soon after its token is set. It runs inside the exception firewall: a throw is logged under
// `where` and reported as Unfinished::threw.
//
// Never waits on the executor it is running on (PZ_CHECK): that task could be holding the very
// thread the body needs. Blocks; any thread.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/clock.h"
#include "base/runtime/executor.h"

namespace base::runtime {

// Why a bounded call has no value.
enum class Unfinished {
  timed_out,  // the deadline passed first
  stopped,    // the caller's stop token fired first
  threw,      // the body threw (logged)
  not_run,    // the executor refused or dropped the body: it had stopped
};

struct Deadline {
  Clock& clock;
  Clock::Instant at;
  std::stop_token stop = {};
  // Asked on the waiting thread each time `at` passes: a later instant keeps waiting that long, an
  // instant not after now or nullopt ends the wait as timed out.
  std::function<std::optional<Clock::Instant>()> extend = {};
};

namespace internal {
using Body = std::move_only_function<void(std::stop_token)>;
// Runs `body` on `executor` (a fresh thread when null) and waits as described above. A value means
// the body returned or threw (`threw` says which).
std::expected<void, Unfinished> run_bounded(Executor* executor, std::string_view where, const Deadline& deadline,
                                            Body body, bool& threw);

template <class F>
auto with_deadline(Executor* executor, std::string_view where, const Deadline& deadline, F&& body)
    -> std::expected<std::invoke_result_t<F&, std::stop_token>, Unfinished> {
  using R = std::invoke_result_t<F&, std::stop_token>;
  bool threw = false;
  if constexpr (std::is_void_v<R>) {
    auto ran = run_bounded(
        executor, where, deadline, [&](std::stop_token stop) { body(std::move(stop)); }, threw);
    if (!ran) return std::unexpected(ran.error());
    if (threw) return std::unexpected(Unfinished::threw);
    return {};
  } else {
    std::optional<R> value;
    auto ran = run_bounded(
        executor, where, deadline, [&](std::stop_token stop) { value.emplace(body(std::move(stop))); }, threw);
    if (!ran) return std::unexpected(ran.error());
    if (threw || !value) return std::unexpected(Unfinished::threw);
    return std::move(*value);
  }
}
}  // namespace internal

// On `executor`, which must not be the one the caller runs on.
template <class F>
[[nodiscard]] auto with_deadline(Executor& executor, std::string_view where, const Deadline& deadline, F&& body) {
  return internal::with_deadline(&executor, where, deadline, std::forward<F>(body));
}

// On a fresh thread, joined before the call returns: for a body that may block for long on something
// that cannot be interrupted at once (a provider call), so it holds no pool thread.
template <class F>
[[nodiscard]] auto with_deadline(std::string_view where, const Deadline& deadline, F&& body) {
  return internal::with_deadline(nullptr, where, deadline, std::forward<F>(body));
}

}  // namespace base::runtime
