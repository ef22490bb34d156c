// The sensitive account operations of the account service: the start (at once, or after a browser
// re-authentication), the operation task on a thread of its own, receipts, fences and job files.
#include <chrono>

#include "apps/desktop/account/cleanup/jobs.h"
#include "apps/desktop/account/service/internal/inner.h"
#include "apps/desktop/account/service/service.h"
#include "base/runtime/firewall.h"

namespace account {
namespace {

using base::json::Value;
using cleanup::Failure;
using cleanup::Progress;
using lifecycle::Category;

// At most this many status requests follow the POST of a deletion, this far apart.
constexpr std::size_t kMaxStatusRequests = 200;
// With 200 requests this bounds the waiting at 600 seconds, after which the last receipt's state
// becomes the result.
constexpr std::chrono::seconds kPollInterval{3};

// A member missing on either side counts as different, and so does a receipt that is null or no
// object.
bool same_member(const Value& a, const Value& b, std::string_view key) {
  if (!a.is_object() || !b.is_object()) return false;
  const auto x = a.find(key);
  const auto y = b.find(key);
  return x != a.end() && y != b.end() && *x == *y;
}

// The categories a receipt's fences are looked up for, in the action's order, each once.
std::vector<Category> fenced_categories(const cleanup::Action& action) {
  if (std::holds_alternative<cleanup::action::DeleteAccount>(action))
    return {Category::settings, Category::dictionary, Category::transcripts};
  // Transcripts, settings, transcripts gives transcripts, settings: the first mention sets the
  // place.
  std::vector<Category> out;
  if (const auto* cloud = std::get_if<cleanup::action::DeleteCloud>(&action))
    for (Category c : cloud->categories)
      if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  return out;
}

}  // namespace

// The Firestore base is not asked for here. Without it a new deletion still starts and then fails
// with not_configured in account().
bool Service::cleanup_configured() const {
  std::lock_guard lock(inner_->config_mutex);
  return inner_->bases.service.has_value() && inner_->api != nullptr;
}

std::optional<std::filesystem::path> Service::jobs_dir(const AccountKey& key) const {
  auto dir = workspace_dir(key);
  if (!dir) return std::nullopt;
  return cleanup::jobs_folder(*dir);
}

Service::TaskReceiver Service::tasks() const { return inner_->task_channel.subscribe(); }

// The hook runs on the reporting thread, before the channel. For the reauthenticating report
// sensitive() still holds the start and machine mutexes, so a hook must not call back into it.
void Service::task(const cleanup::Op& op, Progress state, std::optional<Failure> failure) const {
  const cleanup::Task report{1, op.operation_id, op.action, state, failure};
  if (inner_->parts.task_hook) inner_->parts.task_hook(report);
  inner_->task_channel.send(report);
}

// Checks that the slots are free, then takes one of two ways: with a fresh token the operation
// starts at once, otherwise it is parked in pending while the browser attempt runs, and
// take_pending goes on from there. The returned id only says that it was accepted; the outcome
// arrives as task reports.
std::expected<base::Uuid, ErrorKind> Service::sensitive(const base::Uuid& attempt_id, const cleanup::Action& action,
                                                        lifecycle::LocalCopyChoice choice) const {
  auto& in = *inner_;
  // Starts one at a time, so that two cannot both find the slots free.
  std::lock_guard start(in.start_mutex);
  // Order of locks: start, then machine, then one slot at a time. Taking the machine mutex while
  // holding a slot's mutex could deadlock with this.
  std::unique_lock lock(in.machine_mutex);
  if (!in.parts.client || !cleanup_configured()) return std::unexpected(ErrorKind::not_configured);
  const Snapshot snap = in.machine.snapshot();
  // A running attempt also blocks the start, because the confirmation in the browser would need
  // the attempt's place.
  if (!snap.account_key || in.machine.has_attempt()) return std::unexpected(ErrorKind::unavailable);
  {
    std::lock_guard pending(in.pending_mutex);
    if (in.pending) return std::unexpected(ErrorKind::unavailable);
  }
  {
    std::lock_guard running(in.operation_mutex);
    if (in.operation) return std::unexpected(ErrorKind::unavailable);
  }
  // The generation ties the operation to this session; still() compares it again before each later
  // step that matters.
  cleanup::Op op{*snap.account_key, action, std::nullopt, snap.generation, base::Uuid::v4(), choice};
  if (const auto* cloud = std::get_if<cleanup::action::DeleteCloud>(&action); cloud && cloud->categories.empty())
    return std::unexpected(ErrorKind::unavailable);
  // A retry takes over the stored id, action, body and local-copy choice, so the choice passed in
  // by the caller is not used. From here on the operation is the original deletion, and its set
  // request makes delete_data resend the same body.
  if (const auto* retry = std::get_if<cleanup::action::Retry>(&action)) {
    const auto dir = jobs_dir(op.key);
    auto job = dir ? cleanup::load_job(*dir, retry->operation_id) : std::nullopt;
    auto stored = job ? cleanup::action_of(job->request) : std::nullopt;
    if (!stored) return std::unexpected(ErrorKind::unavailable);
    op.operation_id = retry->operation_id;
    op.action = std::move(*stored);
    op.request = std::move(job->request);
    op.local_copy = job->local_copy;
  }
  // The machine mutex is free while the token is fetched. The start mutex still keeps a second
  // start out, but the session can change meanwhile.
  lock.unlock();

  // An account in reauth_required goes straight to the browser.
  if (snap.state == State::signed_in)
    if (auto token = fresh_token(op.key, op.generation)) {
      begin_operation(op, std::move(*token));
      return op.operation_id;
    }

  lock.lock();
  // Checked again, since a sign-out or a switch may have come in while the mutex was free.
  if (in.machine.account() != std::optional<AccountKey>(op.key)) return std::unexpected(ErrorKind::unavailable);
  auto begun = in.machine.begin(attempt_id, true);
  if (!begun) return std::unexpected(begun.error());
  task(op, Progress::reauthenticating);
  {
    std::lock_guard pending(in.pending_mutex);
    in.pending = Inner::Waiting{attempt_id, op};
  }
  // Launched last: an attempt that ends at once must already find its operation in pending.
  launch(begun->ticket, std::move(begun->events));
  return op.operation_id;
}

// The id comparison makes the end of an unrelated or already cancelled attempt a no-op here.
void Service::take_pending(const base::Uuid& attempt_id, bool succeeded) const {
  std::optional<Inner::Waiting> waiting;
  {
    std::lock_guard pending(inner_->pending_mutex);
    if (!inner_->pending || inner_->pending->attempt_id != attempt_id) return;
    waiting = std::move(inner_->pending);
    // Moving from an optional leaves it holding a moved-from value, so the slot would still count
    // as taken without the reset.
    inner_->pending.reset();
  }
  // A confirmed attempt that still yields no fresh token is reported as cancelled too.
  if (succeeded)
    if (auto token = fresh_token(waiting->op.key, waiting->op.generation)) {
      begin_operation(waiting->op, std::move(*token));
      return;
    }
  task(waiting->op, Progress::failed, Failure::cancelled);
}

void Service::cancel_sensitive() const {
  std::optional<Inner::Waiting> waiting;
  {
    std::lock_guard pending(inner_->pending_mutex);
    // Emptying the slot in the same step as reading it lets one caller alone report the end; a
    // later take_pending finds nothing.
    waiting = std::exchange(inner_->pending, std::nullopt);
  }
  if (waiting) task(waiting->op, Progress::failed, Failure::cancelled);
}

void Service::begin_operation(const cleanup::Op& op, std::string token) const {
  auto& in = *inner_;
  {
    // Claimed before the thread exists. Otherwise a fast operation could call end() first, and the
    // slot would then stay taken.
    std::lock_guard running(in.operation_mutex);
    in.operation = op.operation_id;
  }
  // Reported before the thread starts, so that sending precedes whatever the operation itself
  // reports.
  task(op, Progress::sending);
  Service self = *this;
  // Held while the old thread is joined, so code on the operation's thread must not take this
  // mutex or call join_operation.
  std::lock_guard thread(in.thread_mutex);
  // Replacing the last operation's thread joins it; it has already reported its end.
  in.thread = base::runtime::LoopThread(
      "account operation", [self, op, token = std::move(token)](std::stop_token stop) { self.run(op, token, stop); });
}

void Service::join_operation() const {
  std::lock_guard thread(inner_->thread_mutex);
  if (inner_->thread.joinable()) inner_->thread.join();
}

void Service::end(const cleanup::Op& op, std::expected<Progress, Failure> result) const {
  {
    // The slot is freed before the last report, so a listener may start the next operation as soon
    // as it hears of the end. The id check keeps an operation from clearing another's claim.
    std::lock_guard running(inner_->operation_mutex);
    if (inner_->operation == op.operation_id) inner_->operation.reset();
  }
  if (!result)
    task(op, Progress::failed, result.error());
  else
    task(op, *result);
}

void Service::run(const cleanup::Op& op, const std::string& token, std::stop_token stop) const {
  // This value stands if the guarded body ends early without setting a result, so end() below
  // still reports a failure and frees the slot.
  std::expected<Progress, Failure> result = std::unexpected(Failure::unavailable);
  (void)base::runtime::guarded("account operation", [&] {
    if (!std::holds_alternative<cleanup::action::RevokeSessions>(op.action)) {
      result = delete_data(op, token, stop);
      return;
    }
    auto answer = call(true, "/v1/sessions/revoke", token, cleanup::revocation_body(op.key.uid), stop);
    if (!answer) {
      result = std::unexpected(answer.error());
      return;
    }
    // A 2xx status is not enough. Unless the answer says revoked: true, the account stays signed
    // in on this device.
    const auto revoked = answer->find("revoked");
    if (revoked == answer->end() || !revoked->is_boolean() || !revoked->get<bool>()) {
      result = std::unexpected(Failure::invalid_response);
      return;
    }
    if (auto left = leave(op); !left) {
      result = std::unexpected(left.error());
      return;
    }
    result = Progress::completed;
  });
  end(op, result);
}

std::expected<Progress, Failure> Service::delete_data(const cleanup::Op& op, const std::string& token,
                                                      std::stop_token stop) const {
  const auto dir = jobs_dir(op.key);
  Value body;
  // A retry resends the stored body as it is, with the epoch and revision of the first try, and
  // does not read the account document again.
  if (op.request) {
    body = *op.request;
  } else {
    auto document = account(op.key, token, stop);
    if (!document) return std::unexpected(document.error());
    auto built = cleanup::request(op, document->epoch, document->consent_revision);
    if (!built) return std::unexpected(Failure::refused);
    body = std::move(*built);
    if (!dir) return std::unexpected(Failure::unavailable);
    // Saved without a receipt before anything is sent: if the process dies after the POST, the id
    // and body are still there for a retry.
    if (auto saved = cleanup::save_job(*dir, op.operation_id, {1, body, std::nullopt, op.local_copy}); !saved)
      return std::unexpected(saved.error());
  }
  if (!still(op)) return std::unexpected(Failure::cancelled);
  auto answer = call(true, "/v1/cleanup", token, body, stop);
  if (!answer) {
    // After other failures, such as unavailable, the job file stays and unfinished() lists it.
    const Failure f = answer.error();
    // The service will never accept this request: a retry of it could only fail again.
    if (dir && (f == Failure::stale || f == Failure::account_unavailable || f == Failure::refused))
      cleanup::forget_job(*dir, op.operation_id);
    return std::unexpected(f);
  }
  // A missing receipt becomes null, which accept() rejects as invalid_response.
  const auto receipt_of = [](const Value& reply) {
    const auto it = reply.find("receipt");
    return it == reply.end() ? Value(nullptr) : *it;
  };
  Value receipt = receipt_of(*answer);
  const std::string status_path = "/v1/cleanup/" + op.operation_id.to_string();
  // Each receipt passes through accept() before its state is used. A deletion that stays pending
  // makes 200 status requests and has 201 receipts accepted; the last one is returned without
  // another wait.
  for (std::size_t polls = 0;;) {
    auto state = accept(op, body, receipt);
    if (!state) return state;
    if (*state == Progress::pending || *state == Progress::running) {
      if (polls == kMaxStatusRequests) return *state;
      task(op, *state);
      if (!inner_->parts.client->clock().sleep_for(kPollInterval, stop)) return std::unexpected(Failure::cancelled);
      ++polls;
      auto next = call(false, status_path, token, std::nullopt, stop);
      if (!next) return std::unexpected(next.error());
      receipt = receipt_of(*next);
      continue;
    }
    // A cloud deletion keeps the session; a completed account deletion also signs out here.
    if (*state == Progress::completed && std::holds_alternative<cleanup::action::DeleteAccount>(op.action))
      if (auto left = leave(op); !left) return std::unexpected(left.error());
    return *state;
  }
}

// Checks that the receipt belongs to this request, stores it, and then passes its effects to the
// participants. It runs once for each receipt, so participants may see the same suspend and fence
// several times during one deletion.
std::expected<Progress, Failure> Service::accept(const cleanup::Op& op, const Value& request,
                                                 const Value& receipt) const {
  const auto state = cleanup::receipt_state(receipt);
  if (!state || !same_member(receipt, request, "operation_id") || !same_member(receipt, request, "uid"))
    return std::unexpected(Failure::invalid_response);
  if (!still(op)) return std::unexpected(Failure::cancelled);
  const auto dir = jobs_dir(op.key);
  if (!dir) return std::unexpected(Failure::unavailable);
  // Stored before the fences are applied, so after a crash the job shows the last receipt that was
  // accepted.
  if (auto saved = cleanup::save_job(*dir, op.operation_id, {1, request, receipt, op.local_copy}); !saved)
    return std::unexpected(saved.error());

  const auto effect = receipt.find("effect");
  // A receipt without an effect is treated as not everywhere.
  const bool everywhere = effect != receipt.end() && *effect == "everywhere";
  if (std::holds_alternative<cleanup::action::DeleteAccount>(op.action)) inner_->participants.suspend(op.key);
  const auto fenced = receipt.find("fenced_consent");
  // The requested categories lead, not the receipt: with transcripts and settings requested and
  // fences for transcripts 12 and dictionary 4 received, the one fence applied is transcripts 12.
  for (Category category : fenced_categories(op.action)) {
    if (fenced == receipt.end() || !fenced->is_object()) break;
    const auto entry = fenced->find(std::string(base::json::enum_text(category)));
    if (entry == fenced->end() || !entry->is_object()) continue;
    const auto generation = entry->find("generation");
    // A negative, fractional or textual generation is skipped, and the other categories go on.
    if (generation == entry->end() || !generation->is_number_unsigned()) continue;
    const lifecycle::Fence fence{category, generation->get<std::uint64_t>(), everywhere};
    // A participant that fails keeps its own state; the deletion goes on.
    (void)base::runtime::guarded("account fence", [&] { (void)inner_->participants.apply_fence(op.key, fence); });
  }
  return *state;
}

bool Service::still(const cleanup::Op& op) const {
  std::lock_guard lock(inner_->machine_mutex);
  return inner_->machine.in_session(op.key, op.generation);
}

std::expected<void, Failure> Service::leave(const cleanup::Op& op) const {
  // If the user has signed out or switched meanwhile, the session now present is not this
  // operation's to end.
  if (!still(op)) return std::unexpected(Failure::cancelled);
  const auto out = sign_out_now();
  // Whatever the vault or the settle says, the account has left this device.
  (void)settle(out.account, op.local_copy);
  return {};
}

std::expected<Value, Failure> Service::call(bool post, std::string_view path, const std::string& token,
                                            const std::optional<Value>& body, std::stop_token stop) const {
  std::string url;
  std::shared_ptr<cleanup::Api> api;
  {
    // The lock covers just the copying. The request runs without it, and the shared pointer keeps
    // the api alive should the slot be given another one.
    std::lock_guard lock(inner_->config_mutex);
    if (!inner_->bases.service || !inner_->api) return std::unexpected(Failure::not_configured);
    url = *inner_->bases.service + std::string(path);
    api = inner_->api;
  }
  auto answer = api->send(post, url, token, body, stop);
  if (!answer) return std::unexpected(answer.error());
  if (answer->status >= 200 && answer->status <= 299) {
    if (!answer->body.is_object()) return std::unexpected(Failure::invalid_response);
    return std::move(answer->body);
  }
  return std::unexpected(cleanup::failure(answer->status, answer->body));
}

std::expected<cleanup::AccountDocument, Failure> Service::account(const AccountKey& key, const std::string& token,
                                                                  std::stop_token stop) const {
  std::string url;
  std::shared_ptr<cleanup::Api> api;
  {
    std::lock_guard lock(inner_->config_mutex);
    if (!inner_->bases.firestore || !inner_->api) return std::unexpected(Failure::not_configured);
    url = cleanup::document_url(*inner_->bases.firestore, key);
    api = inner_->api;
  }
  auto answer = api->send(false, url, token, std::nullopt, stop);
  if (!answer) return std::unexpected(answer.error());
  // The status is passed on even when it is not 2xx, because a document that does not exist is a
  // valid answer, read as epoch 1 and revision 1.
  return cleanup::account_document(answer->status, answer->body);
}

std::vector<cleanup::Task> Service::unfinished() const {
  const auto key = snapshot().account_key;
  // A guest and an account without a workspace both get an empty list, not an error.
  if (!key) return {};
  const auto dir = jobs_dir(*key);
  if (!dir) return {};
  return cleanup::unfinished_jobs(*dir);
}

}  // namespace account
