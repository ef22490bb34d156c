/*
 * Asks the first model on a thread of its own and, when the profile names a second, starts that
 * one once the first has failed or its wait has run out. The request threads publish their
 * outcomes under one mutex and signal one condition variable; the calling thread sleeps on these
 * through the clock and alone decides who wins. Attempts enter the caller's record through `begin`
 * and `finish`, and the winner's facts follow at the end. A primary success without a draft feeds
 * the response-time table, from which `fallback_wait` derives later waits.
 */
#include "apps/api/cleanup/modes/hedged.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <random>

#include "apps/api/cleanup/failure/failure.h"
#include "apps/api/cleanup/modes/diagnostics_scope.h"
#include "apps/api/cleanup/modes/processing.h"
#include "base/runtime/firewall.h"
#include "base/runtime/loop_thread.h"

namespace cleanup::modes::processing {
namespace {

using diagnostics::Diagnostics;
using diagnostics::ModelAttempt;
using transcription::ModelSelection;

// Used when the profile sets no wait. Once three samples exist it matters only for a median below
// 750 ms: a median of 600 ms doubles to 1200 ms, and the wait becomes 1500 ms.
constexpr std::chrono::milliseconds kDefaultFallbackAfter{1'500};
constexpr std::chrono::milliseconds kColdWait{3'000};
constexpr std::chrono::milliseconds kMaxWait{15'000};

// `begin`: the attempt of a request about to start. Nothing without a record.
void begin(const std::shared_ptr<diagnostics::Shared>& record, const ModelSelection& selection, std::string_view role,
           std::uint64_t started_after_ms) {
  if (!record) return;
  // The attempt is appended, so the list is in starting order. A hedge calls this at most once per
  // role, which lets `finish` find the attempt by its role alone.
  record->update([&](Diagnostics& d) {
    if (role == diagnostics::role::fallback) d.fallback_attempted = true;
    ModelAttempt attempt;
    attempt.selection = selection;
    attempt.role = std::string(role);
    attempt.state = std::string(diagnostics::state::pending);
    attempt.started_after_ms = started_after_ms;
    d.model_attempts.push_back(std::move(attempt));
  });
}

// `finish`: the first attempt of `role` takes the request's outcome.
void finish(const std::shared_ptr<diagnostics::Shared>& record, std::string_view role, const Outcome& outcome) {
  if (!record) return;
  record->update([&](Diagnostics& d) {
    auto it = std::find_if(d.model_attempts.begin(), d.model_attempts.end(),
                           [&](const ModelAttempt& a) { return a.role == role; });
    if (it == d.model_attempts.end()) return;
    it->state = std::string(outcome.result ? diagnostics::state::succeeded : diagnostics::state::failed);
    // The time is the one measured inside the request, not the time the hedge waited. For a reused
    // draft it is therefore the draft's own processing time.
    it->elapsed_ms = outcome.diagnostics.processing_ms;
    it->error = outcome.result ? std::nullopt : std::optional(outcome.result.error().code);
    it->rejection = outcome.diagnostics.rejection;
    it->served_by = outcome.diagnostics.served_by;
    it->local_capacity_exhausted = outcome.diagnostics.local_capacity_exhausted;
  });
}

// One request running on a thread of its own; its outcome is handed over under the hedge's lock.
class Request {
 public:
  // `mutex` and `changed` are kept by reference and must outlive the request. The thread needs the
  // mutex to publish its outcome, so a request must never be destroyed by a holder of that mutex:
  // the join would not end.
  Request(std::mutex& mutex, std::condition_variable_any& changed, std::function<Outcome(std::stop_token)> work)
      : thread_("mode request", [this, &mutex, &changed, work = std::move(work)](std::stop_token stop) {
          // A request that throws (logged) fails like a provider that broke, so the hedge still hears
          // an outcome from it and the process goes on.
          Outcome outcome{std::unexpected(cleanup::failure(transcription::ErrorCode::provider_failed,
                                                           std::string(kStoppedUnexpectedly),
                                                           transcription::Retry::yes)),
                          {}};
          base::runtime::guarded("mode request", [&] { outcome = work(stop); });
          std::lock_guard g(mutex);
          outcome_ = std::move(outcome);
          changed.notify_all();
        }) {}
  // Callers hold the hedge's lock.
  bool done() const { return outcome_.has_value(); }
  // Valid only once `done()` is true, since it dereferences the optional unchecked.
  const Outcome& outcome() const { return *outcome_; }
  void stop() { thread_.request_stop(); }

 private:
  std::optional<Outcome> outcome_;
  base::runtime::LoopThread thread_;  // last: joined before the outcome goes
};

}  // namespace

std::optional<FallbackWait> fallback_wait(const ModeProfile& profile, Processor& processor) {
  if (!profile.text_model || !profile.fallback_model) return std::nullopt;
  const std::chrono::milliseconds configured =
      profile.fallback_after_ms ? std::chrono::milliseconds(*profile.fallback_after_ms) : kDefaultFallbackAfter;
  // Normal and fast processing have separate samples, because the same model can answer at
  // different speeds in the two.
  std::vector<std::uint64_t> samples = processor.response_times()->samples(*profile.text_model, profile.fast_processing);
  std::chrono::milliseconds adaptive = kColdWait;
  if (samples.size() >= 3) {
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    // The mean of the two middle samples without overflowing their sum.
    const std::uint64_t a = samples[(n - 1) / 2], b = samples[n / 2];
    // Halving before adding loses a half for each odd value, and the last term puts a lost pair
    // back: 3 and 5 give 1 + 2 + 1 = 4. With an odd number of samples both indices name the same
    // middle element.
    const std::uint64_t median = a / 2 + b / 2 + (a % 2 + b % 2) / 2;
    // Comparing with half the cap before doubling also keeps `2 * median` from overflowing. A
    // median of 8000 ms is not below 7500 ms, so it gives 15 s.
    adaptive = median < kMaxWait.count() / 2 ? std::chrono::milliseconds(2 * median) : kMaxWait;
  }
  // The configured wait is a floor applied after the cap, so a configured 20 s stays 20 s even
  // though the adaptive part ends at 15 s.
  return FallbackWait{*profile.fallback_model, std::max(configured, adaptive)};
}

bool local_capacity_only(const Diagnostics& record) {
  // `all_of` is true for an empty list, hence the separate check: an outcome without attempts says
  // nothing about capacity.
  return !record.model_attempts.empty() &&
         std::all_of(record.model_attempts.begin(), record.model_attempts.end(),
                     [](const ModelAttempt& a) { return a.local_capacity_exhausted; });
}

transcription::Result<std::string> generate_hedged(Processor& processor, HedgeRequest request,
                                                   base::Clock& clock, std::stop_token stop) {
  // Taken here because the request threads have other records in scope; `begin` and `finish` need
  // the caller's.
  const auto record = diagnostics::current();
  const bool fast = request.profile.fast_processing;
  const bool had_draft = request.draft.has_value();
  // With a draft, time counts from the draft's start, so the wait may already be partly or wholly
  // used up. A draft begun 5 s ago with a 3 s wait makes the fallback due at once.
  const auto start = had_draft ? request.draft->started : clock.now();
  const auto since_start = [&] { return diagnostics::whole_ms(clock.now() - start); };
  const std::string_view first_role =
      request.profile.text_model ? diagnostics::role::primary : diagnostics::role::fallback;

  // `run`: one model request measured under a fresh record; the reply check runs inside it too.
  auto ask = [&](const ModelSelection& selection, std::stop_token token) {
    // Both requests may be inside this function at the same time, so `generate_mode` and `accept`
    // must stand concurrent calls. Running `accept` inside the measurement puts a rejection into
    // this request's record and its time into `processing_ms`.
    auto measured = diagnostics::measure_into(std::make_shared<diagnostics::Shared>(), clock, [&] {
      auto reply = processor.generate_mode(selection, request.instructions, request.input, fast, token);
      if (!reply) return transcription::Result<std::string>(std::unexpected(std::move(reply).error()));
      return request.accept(*reply);
    });
    return Outcome{std::move(measured.result), std::move(measured.diagnostics)};
  };
  auto primary_work = [&](std::stop_token token) {
    if (!had_draft) return ask(request.first, token);
    Outcome outcome = [&] {
      // The draft marks its reuse in the attempt's record, which is in scope where it is awaited.
      diagnostics::Scope scope(record);
      return request.draft->pending->await(token);
    }();
    // A draft that failed only for want of local capacity is no answer: ask the model afresh.
    if (!outcome.result && local_capacity_only(outcome.diagnostics)) return ask(request.first, token);
    return outcome;
  };

  begin(record, request.first, first_role, 0);

  std::mutex mutex;
  std::condition_variable_any changed;
  // Declared before the requests, whose threads read it until they are joined.
  std::optional<FallbackWait> wait;
  std::optional<Request> primary;
  std::optional<Request> fallback;
  primary.emplace(mutex, changed, primary_work);

  // Holds a copy of the outcome made under the lock. The code after the locked block can then read
  // it while the losing thread may still be publishing.
  struct Winner {
    std::string_view role;
    ModelSelection selection;
    Outcome outcome;
  };
  std::optional<Winner> winner;
  std::minstd_rand coin(std::random_device{}());
  const auto interrupted = [] {
    return std::unexpected(cleanup::failure(transcription::ErrorCode::interrupted,
                                            "Text processing was stopped. The original transcript remains available.",
                                            transcription::Retry::yes));
  };
  {
    // The lock covers the whole decision and is released during the waits, which is when the
    // requests can publish. It must be free before the requests are joined below.
    std::unique_lock lock(mutex);
    // A year stands for "no deadline" without risking overflow in the wait.
    const auto far = clock.now() + std::chrono::hours(24 * 365);
    // No wait means that the profile lacks one of the two models. The first request is then the
    // only one, and its outcome stands whether it succeeded or failed.
    if (!(wait = fallback_wait(request.profile, processor))) {
      if (!clock.wait_until(lock, changed, far, stop, [&] { return primary->done(); })) {
        lock.unlock();
        return interrupted();
      }
      finish(record, first_role, primary->outcome());
      winner = Winner{first_role, request.first, primary->outcome()};
    } else {
      const auto timer = start + wait->wait;
      const auto timer_due = [&] { return clock.now() >= timer; };
      // A false result can mean that time ran out or that a stop came, so the stop is checked
      // separately. The waits with the `far` deadline need no such check.
      if (!clock.wait_until(lock, changed, timer, stop, [&] { return primary->done() || timer_due(); }) &&
          stop.stop_requested()) {
        lock.unlock();
        return interrupted();
      }
      // Both ready at one wake-up: neither is favoured.
      const bool take_primary = primary->done() && (!timer_due() || coin() % 2 == 0);
      // An unfinished primary means the timer is due and the fallback starts. A finished primary
      // is taken outright before the timer and on half of the tosses after it.
      if (take_primary) {
        finish(record, diagnostics::role::primary, primary->outcome());
        if (primary->outcome().result) {
          winner = Winner{diagnostics::role::primary, request.first, primary->outcome()};
        } else {
          // A failed primary makes further waiting pointless, so the fallback starts now: a
          // failure at 500 ms gives `started_after_ms` 500 even when the wait was 3 s. Whatever
          // the fallback returns is final, and its error replaces the primary's.
          begin(record, wait->model, diagnostics::role::fallback, since_start());
          fallback.emplace(mutex, changed, [&](std::stop_token t) { return ask(wait->model, t); });
          if (!clock.wait_until(lock, changed, far, stop, [&] { return fallback->done(); })) {
            lock.unlock();
            return interrupted();
          }
          finish(record, diagnostics::role::fallback, fallback->outcome());
          winner = Winner{diagnostics::role::fallback, wait->model, fallback->outcome()};
        }
      } else {
        // The attempt is on record before the request can be polled: a deadline reads it.
        begin(record, wait->model, diagnostics::role::fallback, since_start());
        fallback.emplace(mutex, changed, [&](std::stop_token t) { return ask(wait->model, t); });
        // A primary that was ready but lost the toss satisfies this wait immediately. It is then
        // taken as first unless the fallback has finished too, so the lost toss does not lose its
        // text.
        if (!clock.wait_until(lock, changed, far, stop, [&] { return primary->done() || fallback->done(); })) {
          lock.unlock();
          return interrupted();
        }
        const bool primary_first = primary->done() && (!fallback->done() || coin() % 2 == 0);
        Request& first = primary_first ? *primary : *fallback;
        Request& other = primary_first ? *fallback : *primary;
        const std::string_view first_role_done = primary_first ? diagnostics::role::primary : diagnostics::role::fallback;
        const std::string_view other_role = primary_first ? diagnostics::role::fallback : diagnostics::role::primary;
        const ModelSelection& first_model = primary_first ? request.first : wait->model;
        const ModelSelection& other_model = primary_first ? wait->model : request.first;
        finish(record, first_role_done, first.outcome());
        if (first.outcome().result) {
          // The other request may have finished as well, but its outcome is not taken. Its attempt
          // is still "pending" and becomes "abandoned" below.
          winner = Winner{first_role_done, first_model, first.outcome()};
        } else {
          if (!clock.wait_until(lock, changed, far, stop, [&] { return other.done(); })) {
            lock.unlock();
            return interrupted();
          }
          finish(record, other_role, other.outcome());
          winner = Winner{other_role, other_model, other.outcome()};
        }
      }
    }
  }

  // A sample needs a primary that produced text without a draft. A quick failure or a reused draft
  // would distort the median that sets later waits.
  const bool won_text = winner->outcome.result.has_value();
  if (winner->role == diagnostics::role::primary && won_text && !had_draft)
    processor.response_times()->record(request.first, fast, winner->outcome.diagnostics.processing_ms);

  if (record) {
    const std::uint64_t elapsed = since_start();
    const Diagnostics& w = winner->outcome.diagnostics;
    record->update([&](Diagnostics& d) {
      d.local_capacity_exhausted = local_capacity_only(d);
      d.first_response_ms = w.first_response_ms;
      d.response_complete_ms = w.response_complete_ms;
      d.input_tokens = w.input_tokens;
      d.output_tokens = w.output_tokens;
      d.thought_tokens = w.thought_tokens;
      d.served_by = w.served_by;
      d.original_sentences = w.original_sentences;
      // Differs from `fallback_attempted`, which `begin` has already set: a fallback that was
      // asked but lost or failed leaves this false.
      d.fallback_used = winner->role == diagnostics::role::fallback && won_text;
      d.selected_model = won_text ? std::optional(winner->selection) : std::nullopt;
      for (auto& a : d.model_attempts) {
        if (a.state != diagnostics::state::pending) continue;
        a.state = std::string(diagnostics::state::abandoned);
        // With 3400 ms elapsed, a primary started at 0 gets 3400 and a fallback started at 3000
        // gets 400. The comparison keeps the unsigned subtraction from wrapping.
        a.elapsed_ms = elapsed > a.started_after_ms ? elapsed - a.started_after_ms : 0;
      }
    });
  }
  // The loser, if any, is stopped and joined as the requests go out of scope.
  if (primary) primary->stop();
  // Both requests are told to stop before either is joined, so the joins do not wait for an answer
  // nobody needs.
  if (fallback) fallback->stop();
  return std::move(winner->outcome.result);
}

}  // namespace cleanup::modes::processing
