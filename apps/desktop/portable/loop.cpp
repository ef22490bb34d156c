#include "apps/desktop/portable/loop.h"

#include <algorithm>
#include <variant>

#include "base/log/log.h"
#include "base/sync/select.h"

namespace shell::portable {
namespace {

using Duration = base::Clock::Duration;

history::AccountRef ref(const account::AccountKey& account) { return {account.project_id, account.uid}; }

Duration doubled(Duration delay) {
  return std::clamp<Duration>(delay * 2, kLeastBackOff, kMostBackOff);
}

class Driver {
 public:
  Driver(const Loop& loop, std::shared_ptr<Engine> engine)
      : loop_(loop), engine_(std::move(engine)), events_(loop.accounts->subscribe()) {
    changes_seen_ = loop_.portable->local_changes().read().version;
    revision_seen_ = engine_->revision().read().version;
    on_event_ = select_.add(events_, [this] { return events_.ready(); });
    on_change_ = select_.add(loop_.portable->local_changes(),
                             [this] { return loop_.portable->local_changes().read().version > changes_seen_; });
    on_revision_ = select_.add(engine_->revision(), [this] { return engine_->revision().read().version > revision_seen_; });
    on_wake_ = select_.add(loop_.portable->wake_signal(), [this] { return loop_.portable->wake_signal().ready(); });
  }

  void drive(std::stop_token stop) {
    while (!stop.stop_requested()) {
      const auto deadline = loop_.clock->now() + delay_;
      tell(Wait::trigger, deadline);
      const auto fired = select_.wait(*loop_.clock, deadline, stop);
      if (stop.stop_requested()) return;
      if (!fired) {
        run();
      } else if (*fired == on_event_) {
        if (!account_event()) return;
      } else if (*fired == on_change_) {
        // Seen from now: changes during the wait below or the run wake the loop once more after it.
        changes_seen_ = loop_.portable->local_changes().read().version;
        const auto settled = loop_.clock->now() + kDebounce;
        tell(Wait::debounce, settled);
        if (!loop_.clock->sleep_until(settled, stop)) return;
        run();
      } else if (*fired == on_revision_) {
        loop_.emit(kApplied);
        run();
      } else if (*fired == on_wake_) {
        (void)loop_.portable->wake_signal().try_take();
        run();
      }
    }
  }

 private:
  void tell(Wait what, base::Clock::Instant deadline) const {
    if (loop_.waiting) loop_.waiting(what, deadline);
  }

  // False once the channel has closed: the loop ends.
  bool account_event() {
    auto received = events_.try_recv();
    if (std::holds_alternative<account::link::Events::Closed>(received)) return false;
    if (std::holds_alternative<account::link::Events::Empty>(received)) return true;
    if (std::holds_alternative<account::link::Events::Lagged>(received)) {
      run();  // events were missed: whatever they were, a run catches up
      return true;
    }
    const auto& event = std::get<account::Event>(received);
    if (const auto* ended = std::get_if<account::SessionInvalidated>(&event.kind)) {
      if (ended->reason == account::Invalidation::signed_out) sign_out(ended->account_key);
      else loop_.emit(kStatus);
      return true;
    }
    run();
    return true;
  }

  // The delay stays as it was and no run follows; failures here are not reported.
  void sign_out(const account::AccountKey& account) {
    (void)engine_->signed_out(account);
    if (const auto& history = loop_.portable->history()) (void)history->detach(ref(account));
    loop_.emit(kStatus);
  }

  void run() {
    const auto start = engine_->revision().read();
    revision_seen_ = start.version;
    bool more = false;
    bool failed = false;

    if (auto bound = remote(loop_.accounts, loop_.endpoint)) {
      // Whatever the engine did, the history pass follows with the same remote and guard.
      auto guard = still(loop_.accounts, bound->account, bound->generation);
      auto ran = engine_->run(bound->account, bound->generation, *bound->remote, guard);
      if (!ran && ran.error().kind != EngineFailure::Kind::other) failed = true;
      if (!ran && ran.error().kind == EngineFailure::Kind::other)
        base::log::warning("account sync: the run failed locally: " + sync_kind(ran.error()));
      if (const auto& history = loop_.portable->history()) {
        const auto account = ref(bound->account);
        auto status = history->status(account);
        if (status && *status && (*status)->joined) {
          if (!loop_.observe || loop_.observe(*history)) {
            if (!history->run(account, *bound->remote, guard)) failed = true;
          } else {
            failed = true;
          }
          auto again = history->status(account);
          more = again && *again && (*again)->joined && (*again)->pending > 0;
          loop_.emit(kHistory);
        }
      }
    }
    // No account, a refused token or no client: no back-off; the regular cadence applies.

    delay_ = next_delay(delay_, failed, more);
    const auto end = engine_->revision().read();
    revision_seen_ = end.version;
    if (end.value != start.value) loop_.emit(kApplied);
    loop_.emit(kStatus);
  }

  const Loop& loop_;
  std::shared_ptr<Engine> engine_;
  account::link::Events::Receiver events_;
  base::sync::Select select_;
  std::size_t on_event_ = 0, on_change_ = 0, on_revision_ = 0, on_wake_ = 0;
  std::uint64_t changes_seen_ = 0;
  std::uint64_t revision_seen_ = 0;
  Duration delay_ = kFirstRun;
};

}  // namespace

base::Clock::Duration next_delay(base::Clock::Duration delay, bool failed, bool more) {
  if (failed) return doubled(delay);
  return more ? Duration(kPendingCadence) : Duration(kRegularCadence);
}

void drive(const Loop& loop, std::stop_token stop) {
  // An engine that cannot be opened now may open later (a full disk, a file being replaced): keep
  // trying with the back-off rather than give up background sync until the next start.
  Duration retry = kLeastBackOff;
  std::shared_ptr<Engine> engine;
  while (!stop.stop_requested()) {
    auto opened = loop.portable->engine();
    if (opened) {
      engine = std::move(*opened);
      break;
    }
    base::log::warning("account sync: the engine did not open: " + opened.error());
    loop.emit(kStatus);
    const auto deadline = loop.clock->now() + retry;
    if (loop.waiting) loop.waiting(Wait::reopen, deadline);
    if (!loop.clock->sleep_until(deadline, stop)) return;
    retry = doubled(retry);
  }
  if (!engine) return;
  Driver(loop, std::move(engine)).drive(stop);
}

}  // namespace shell::portable
