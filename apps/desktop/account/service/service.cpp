/*
 * Keeps one account session in step across the state machine, the stored vault record, the tokens
 * in memory and the lifecycle participants. A sign-in passes from the machine to launch, which
 * posts the browser attempt as a task, and ends in finish, which saves the record, fills the live
 * session and completes the machine. Leaving an account suspends its participants, drops the
 * tokens and clears the vault before its local copies are settled. Network work runs with the
 * machine mutex released, so its result is checked against the current attempt or session before
 * it is applied.
 */
#include "apps/desktop/account/service/service.h"

#include "apps/desktop/account/service/internal/inner.h"

#include <algorithm>
#include <mutex>

#include "apps/desktop/account/google/answers.h"
#include "apps/desktop/account/link/account.h"
#include "base/runtime/firewall.h"
#include "base/sync/gate.h"

namespace account {

using internal::kFreshSignIn;
using internal::kFreshValidity;
using internal::kReuseMargin;
using internal::Live;

Service::Service(ServiceParts parts) : inner_(std::make_shared<Inner>(std::move(parts))) {}

void Service::set_workspace(std::filesystem::path root) {
  std::lock_guard lock(inner_->workspace_mutex);
  inner_->workspace = std::move(root);
}

std::optional<std::filesystem::path> Service::workspace_dir(const AccountKey& key) const {
  std::lock_guard lock(inner_->workspace_mutex);
  if (!inner_->workspace) return std::nullopt;
  return lifecycle::Workspace(*inner_->workspace).dir(key);
}

// The reference points into the shared state, so it is valid only while some handle to that state
// exists.
lifecycle::Participants& Service::participants() const { return inner_->participants; }

void Service::start() const {
  auto& in = *inner_;
  // Without a client the vault is neither read nor cleared, so a record saved earlier stays where
  // it is.
  if (!in.parts.client) {
    std::lock_guard lock(in.machine_mutex);
    in.publish(in.machine.announce());
    return;
  }
  // A load that throws says nothing about the stored record: it is kept, as for an unreadable one.
  std::expected<std::optional<vault::Stored>, vault::LoadFailure> loaded =
      std::unexpected(vault::LoadFailure::unreadable);
  (void)base::runtime::guarded("account vault load", [&] { loaded = in.parts.vault->load(); });

  // Taken only after the load has returned, so a slow keychain does not hold up snapshot or
  // sign_in.
  std::unique_lock lock(in.machine_mutex);
  const auto& project = in.parts.client->config().project_id;
  if (loaded && *loaded && (*loaded)->project_id == project) {
    const auto& record = **loaded;
    const AccountKey key{record.project_id, record.uid};
    const Display display{record.email, record.name};
    auto events = in.machine.restore(key, display);
    // No events means the machine did not take the restore; the live session then stays unset and
    // the current state is announced instead.
    if (events.empty()) {
      in.publish(in.machine.announce());
      return;
    }
    {
      std::lock_guard live(in.live_mutex);
      in.live = Live{key, record.refresh_token, display, std::nullopt, 0, 0};
    }
    in.publish(events);
    // Read under the same lock as the restore, which ties the refresh to this very session: if the
    // user signs out before the task runs, id_token finds the generation out of date and gives up.
    const std::uint64_t generation = in.machine.generation();
    lock.unlock();
    // The restored session has no ID token yet; this first refresh also finds out whether the
    // identity service still accepts the refresh token.
    Service self = *this;
    (void)in.parts.tasks->post([self, key, generation](std::stop_token stop) {
      (void)self.id_token(key, generation, true, stop);
    });
    return;
  }
  // A load that worked but found no record matches neither branch: nothing is noted and nothing is
  // cleared.
  if (!loaded && loaded.error() == vault::LoadFailure::unreadable) {
    // A locked keyring or a missing Secret Service must not cost the user the session: the item
    // stays for a later start, and this run starts as a guest.
    if (in.parts.startup_note) in.parts.startup_note("account session not restored: the keychain could not be read");
  } else if (!loaded || *loaded) {
    // An invalid record, or one of another project: worthless to every later start.
    (void)in.parts.vault->clear();
  }
  in.publish(in.machine.announce());
}

Snapshot Service::snapshot() const {
  std::lock_guard lock(inner_->machine_mutex);
  return inner_->machine.snapshot();
}

std::pair<Snapshot, Service::Receiver> Service::subscribe() const {
  // Events are published under this mutex too, so none can fall between the snapshot and the
  // subscription or show up in both.
  std::lock_guard lock(inner_->machine_mutex);
  return {inner_->machine.snapshot(), inner_->channel.subscribe()};
}

std::expected<void, ErrorKind> Service::sign_in(const base::Uuid& attempt_id, bool reauthenticate) const {
  auto& in = *inner_;
  // Held until launch has published the opening events. The attempt task needs the same mutex to
  // report its end, so its outcome cannot overtake them.
  std::lock_guard lock(in.machine_mutex);
  if (!in.parts.client) return std::unexpected(ErrorKind::not_configured);
  auto begun = in.machine.begin(attempt_id, reauthenticate);
  if (!begun) return std::unexpected(begun.error());
  launch(begun->ticket, std::move(begun->events));
  return {};
}

// Under the machine mutex.
void Service::launch(const AttemptTicket& ticket, Events events) const {
  auto& in = *inner_;
  std::stop_source stop;
  {
    std::lock_guard running(in.running_mutex);
    // Stored before the task is posted, so cancel can reach the attempt from the start. The copies
    // of a stop source share one state, so a stop requested here is seen by the task.
    in.running = Inner::Running{ticket.attempt_id, stop};
  }
  in.publish(events);
  Service self = *this;
  (void)in.parts.tasks->post([self, ticket, stop](std::stop_token) {
    const auto& parts = self.inner_->parts;
    // If the attempt throws, this value remains and finish still runs, so the machine learns that
    // the attempt is over.
    AttemptResult result = std::unexpected(ErrorKind::unavailable);
    (void)base::runtime::guarded("account sign-in attempt", [&] {
      result = parts.attempt(*parts.client, parts.browser_opener, stop.get_token());
    });
    self.finish(ticket, std::move(result));
  });
}

void Service::cancel(const base::Uuid& attempt_id) const {
  auto& in = *inner_;
  std::lock_guard lock(in.machine_mutex);
  {
    std::lock_guard running(in.running_mutex);
    // The id check keeps a late cancel of an older attempt from stopping a newer one. The entry
    // itself is removed by settle_attempt when the task ends.
    if (in.running && in.running->id == attempt_id) in.running->stop.request_stop();
  }
  in.publish(in.machine.cancel(attempt_id));
  // Called here with the machine mutex held but from finish without it, so take_pending has to
  // work both ways.
  take_pending(attempt_id, false);
}

void Service::finish(const AttemptTicket& ticket, AttemptResult result) const {
  const bool succeeded = settle_attempt(ticket, std::move(result));
  // The attempt has ended whether or not it was still current: an operation waiting for it goes
  // on only after a successful sign-in of the same account.
  take_pending(ticket.attempt_id, succeeded);
}

bool Service::settle_attempt(const AttemptTicket& ticket, AttemptResult result) const {
  auto& in = *inner_;
  std::lock_guard lock(in.machine_mutex);
  {
    std::lock_guard running(in.running_mutex);
    if (in.running && in.running->id == ticket.attempt_id) in.running.reset();
  }
  // Checked after the running entry is removed, so an outdated attempt still tidies up after
  // itself, but its result changes neither vault nor session.
  if (!in.machine.current(ticket)) return false;
  Events events;
  if (!result) {
    events = in.machine.fail(ticket, result.error());
  } else {
    const AccountKey key{result->project_id, result->session.uid};
    // Asked before the save, so a refused account never overwrites the stored record. The save in
    // turn precedes the live session and the completion: a sign-in that could not be stored is
    // reported as failed.
    if (auto accepted = in.machine.accepts(ticket, key); !accepted) {
      events = in.machine.fail(ticket, accepted.error());
    } else if (!in.parts.vault->save(vault::Stored::make(key, result->display, result->session.refresh_token))) {
      events = in.machine.fail(ticket, ErrorKind::unavailable);
    } else {
      {
        std::lock_guard live(in.live_mutex);
        const auto& s = result->session;
        in.live = Live{key, s.refresh_token, result->display, s.id_token, s.exp, s.auth_time};
      }
      events = in.machine.complete(ticket, key, result->display);
    }
  }
  in.publish(events);
  // Success is read from the events because a good browser result can still be refused or fail to
  // save, and a waiting operation must not go on then.
  return std::any_of(events.begin(), events.end(), [](const Event& e) {
    const auto* finished = std::get_if<SignInFinished>(&e.kind);
    return finished && finished->outcome == Outcome::success;
  });
}

Service::SignedOut Service::sign_out_now() const {
  auto& in = *inner_;
  std::lock_guard lock(in.machine_mutex);
  {
    std::lock_guard running(in.running_mutex);
    if (in.running) in.running->stop.request_stop();
    in.running.reset();
  }
  // The account is noted before the machine signs out, since settling its local copies needs the
  // key afterwards.
  SignedOut out{in.machine.account(), {}};
  if (out.account) in.participants.suspend(*out.account);
  auto events = in.machine.sign_out();
  {
    std::lock_guard live(in.live_mutex);
    in.live.reset();
  }
  cancel_sensitive();
  // A failed clear is only recorded: the session in memory is already gone and the events still go
  // out.
  if (!in.parts.vault->clear()) out.vault = std::unexpected(ErrorKind::unavailable);
  in.publish(events);
  return out;
}

std::expected<void, ErrorKind> Service::settle(const std::optional<AccountKey>& account,
                                               lifecycle::LocalCopyChoice choice) const {
  if (!account) return {};
  // Starts as failed, so a participant that throws counts as a failure.
  bool failed = true;
  (void)base::runtime::guarded("account local copies", [&] { failed = inner_->participants.settle(*account, choice); });
  if (failed) return std::unexpected(ErrorKind::unavailable);
  return {};
}

std::expected<void, ErrorKind> Service::sign_out(lifecycle::LocalCopyChoice choice) const {
  auto out = sign_out_now();
  auto settled = settle(out.account, choice);
  // Local copies have been settled by now even if the vault could not be cleared; the vault's
  // error is reported first.
  if (!out.vault) return out.vault;
  return settled;
}

std::expected<void, ErrorKind> Service::switch_account(const base::Uuid& attempt_id,
                                                       lifecycle::LocalCopyChoice choice) const {
  auto& in = *inner_;
  AccountKey previous;
  {
    std::lock_guard lock(in.machine_mutex);
    if (!in.parts.client) return std::unexpected(ErrorKind::not_configured);
    if (!in.machine.account() || in.machine.has_attempt()) return std::unexpected(ErrorKind::unavailable);
    previous = *in.machine.account();
    in.participants.suspend(previous);
    auto switched = in.machine.switch_account(attempt_id);
    if (!switched) return std::unexpected(switched.error());
    {
      std::lock_guard live(in.live_mutex);
      in.live.reset();
    }
    cancel_sensitive();
    if (!in.parts.vault->clear()) {
      // No attempt task runs: the new attempt stays until it is cancelled.
      in.publish(switched->events);
      return std::unexpected(ErrorKind::unavailable);
    }
    launch(switched->ticket, std::move(switched->events));
  }
  // Runs outside the lock because participants may block. The new attempt is already launched, so
  // an error here concerns only the previous account's copies.
  return settle(previous, choice);
}

std::expected<lifecycle::LocalCopy, ErrorKind> Service::local_copy() const {
  const auto snap = snapshot();
  // A guest has no local copies to count, so the default value is a success.
  if (!snap.account_key) return lifecycle::LocalCopy{};
  std::expected<lifecycle::LocalCopy, lifecycle::ParticipantFailed> counted =
      std::unexpected(lifecycle::ParticipantFailed{});
  (void)base::runtime::guarded("account local copies", [&] { counted = inner_->participants.local_copy(*snap.account_key); });
  if (!counted) return std::unexpected(ErrorKind::unavailable);
  return *counted;
}

std::expected<std::string, ErrorKind> Service::id_token(const AccountKey& key, std::uint64_t generation, bool force,
                                                        std::stop_token stop) const {
  auto& in = *inner_;
  if (!in.parts.client) return std::unexpected(ErrorKind::not_configured);
  // One refresh at a time: a later caller finds the token the earlier one fetched.
  auto hold = in.refresh_gate.enter(stop);
  if (!hold) return std::unexpected(ErrorKind::unavailable);
  std::optional<Live> copy;
  {
    std::lock_guard lock(in.machine_mutex);
    if (!in.machine.in_session(key, generation)) return std::unexpected(ErrorKind::unavailable);
    std::lock_guard live(in.live_mutex);
    // Copied so that the request below can run without any mutex.
    copy = in.live;
  }
  if (!copy || copy->key != key) return std::unexpected(ErrorKind::reauth_required);
  const auto& client = *in.parts.client;
  // With the 300 s margin and a clock at 1000, a token expiring at 1301 is reused and one expiring
  // at 1300 is refreshed.
  if (!force && copy->id_token && google::now_seconds(client.clock()) + kReuseMargin < copy->exp)
    return *copy->id_token;

  auto refreshed = client.refresh(copy->refresh_token, key.uid, stop);

  std::lock_guard lock(in.machine_mutex);
  // A sign-out or switch while the request was out wins; its late answer is dropped.
  if (!in.machine.in_session(key, generation)) return std::unexpected(ErrorKind::unavailable);
  if (!refreshed) {
    if (refreshed.error() == ErrorKind::reauth_required) {
      {
        std::lock_guard live(in.live_mutex);
        // Dropping the cached token keeps fresh_token from handing it out. Other errors, such as
        // unavailable, leave the live session untouched.
        if (in.live) in.live->id_token.reset();
      }
      in.participants.suspend(key);
      in.publish(in.machine.reauth_required(key, generation));
    }
    return std::unexpected(refreshed.error());
  }
  // The vault is written only when the refresh token changed, and before the live session takes
  // the new one.
  if (refreshed->refresh_token != copy->refresh_token &&
      !in.parts.vault->save(vault::Stored::make(key, copy->display, refreshed->refresh_token)))
    return std::unexpected(ErrorKind::unavailable);
  {
    std::lock_guard live(in.live_mutex);
    // The later sign-in time wins: with 900 held and 500 in the answer, 900 stays, so a refresh
    // cannot make a recent sign-in look old to fresh_token.
    in.live = Live{key, refreshed->refresh_token, copy->display, refreshed->id_token, refreshed->exp,
                   std::max(copy->auth_time, refreshed->auth_time)};
  }
  in.publish(in.machine.refreshed(key, generation));
  return refreshed->id_token;
}

std::optional<std::string> Service::fresh_token(const AccountKey& key, std::uint64_t generation) const {
  auto& in = *inner_;
  std::lock_guard lock(in.machine_mutex);
  if (!in.machine.in_session(key, generation)) return std::nullopt;
  std::lock_guard live(in.live_mutex);
  if (!in.live || in.live->key != key || !in.live->id_token || !in.parts.client) return std::nullopt;
  const std::uint64_t now = google::now_seconds(in.parts.client->clock());
  // With 240 s and 60 s and a clock at 1000, a sign-in at 760 passes and 759 does not; an expiry
  // at 1061 passes and 1060 does not. Adding to auth_time, instead of subtracting it from the
  // unsigned clock value, avoids a wrap when it lies ahead of the clock.
  if (in.live->auth_time + kFreshSignIn < now || in.live->exp <= now + kFreshValidity) return std::nullopt;
  return in.live->id_token;
}

}  // namespace account
