/*
 * Turns blocking reads of other applications into requests served by one thread. A caller queues a
 * request carrying its own one-slot reply channel, then waits on that channel until a deadline.
 * The worker answers captures from the clipboard and the focused element, and for Command mode
 * keeps the selection it read, which a later validity request compares with a fresh read. Only the
 * thread touches that retained selection, so it needs no lock.
 */
#include "apps/desktop/dictation/context/worker.h"

#include <fmt/format.h>

#include <thread>
#include <variant>

#include "base/result.h"
#include "base/runtime/firewall.h"
#include "base/sync/channel.h"
#include "base/unicode/unicode.h"

namespace shell::context {
namespace {

namespace ax = platform::accessibility;
using cleanup::modes::ModeKind;
using cleanup::modes::ModeProfile;
using namespace std::chrono_literals;

// Applied to UTF-16 units and to bytes separately; exactly 65536 still passes.
constexpr std::size_t kLimit = 65536;
constexpr std::size_t kQueue = 8;
constexpr auto kCaptureWait = 5s;
constexpr auto kValidWait = 3s;
constexpr auto kForgetWait = 5s;

// Shared, because a caller that times out leaves while the worker may still hold the request and
// answer into the channel.
template <class T>
using Reply = std::shared_ptr<base::sync::Channel<T>>;
using Captured = std::expected<ContextSnapshot, std::string>;

// Owns copies of the id and profile, since the caller's may be gone by the time a timed-out
// request is served.
struct CaptureRequest {
  std::string id;
  std::optional<Target> target;
  ModeProfile profile;
  Reply<Captured> reply;
};
struct ValidRequest {
  std::string id;
  Reply<bool> reply;
};
struct ForgetRequest {
  std::optional<std::string> id;
  Reply<bool> reply;
};
using Request = std::variant<CaptureRequest, ValidRequest, ForgetRequest>;

template <class T>
Reply<T> reply_channel() {
  // One slot is enough for the single answer, so the worker can use try_send and never waits for a
  // caller.
  return std::make_shared<base::sync::Channel<T>>(1);
}

// The answer if it comes within `wait`. A late answer is refused by the closed channel, which is how
// the worker learns that nobody took it.
template <class T>
std::optional<T> await(base::sync::Channel<T>& reply, base::Clock& clock, base::Clock::Duration wait) {
  if (auto got = reply.recv_until(clock, clock.now() + wait, {})) return got;
  reply.close();
  // An answer that came between the time-out and the close was delivered: take it.
  return reply.try_recv();
}

// Text another application handed over: well-formed UTF-8 within the limit, counted both as
// UTF-16 units (the limit the other side measures in) and as bytes.
std::expected<std::string, std::string> bounded_text(std::string bytes, std::string_view too_large) {
  std::size_t units = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    const auto c = base::unicode::next(bytes, at);
    // ICU reads an ill-formed sequence as U+FFFD; a real U+FFFD has exactly these three bytes.
    if (c.code == 0xFFFD && std::string_view(bytes).substr(c.begin, c.end - c.begin) != "\xEF\xBF\xBD")
      return std::unexpected(std::string(kInvalidText));
    // Code points from U+10000 up take a surrogate pair in UTF-16. U+1F600 counts as 2 units and 4
    // bytes, U+00E9 as 1 unit and 2 bytes, so 40000 of the latter pass the unit limit but fail the
    // byte limit at 80000.
    units += c.code >= 0x10000 ? 2 : 1;
    at = c.end;
  }
  if (units > kLimit || bytes.size() > kLimit) return std::unexpected(std::string(too_large));
  return bytes;
}

// Everything valid() must find unchanged before the text may be replaced.
struct Selection {
  std::string text;
  ax::Range range;
  Target target;
  ax::Element element;
};

class Worker {
 public:
  Worker(std::shared_ptr<ax::Accessibility> accessibility, std::shared_ptr<Sources> sources)
      : ax_(std::move(accessibility)), sources_(std::move(sources)) {}

  void serve(CaptureRequest& request) {
    // Dropped before reading, so a capture that fails or selects nothing cannot leave an earlier
    // recording's selection behind.
    retained_.reset();
    std::optional<Selection> selection;
    auto result = capture(request, selection);
    // Both are needed: capture() may fill in the selection and still fail one of its closing
    // checks.
    if (result && selection) retained_.emplace(request.id, std::move(*selection));
    // A refused answer means the caller has timed out and was told the capture failed, so its
    // selection must not stay.
    if (!request.reply->try_send(std::move(result))) retained_.reset();
  }

  void serve(ValidRequest& request) { (void)request.reply->try_send(valid(request.id)); }

  void serve(ForgetRequest& request) {
    // With an id, only that recording's selection goes: a late forget for recording A leaves the
    // one kept for B. The answer is the same whether or not anything was dropped.
    if (!request.id || (retained_ && retained_->first == *request.id)) retained_.reset();
    (void)request.reply->try_send(true);
  }

 private:
  // Where the dictation began is still the frontmost, running application, and not this one.
  bool still_target(const Target& target) {
    // With no frontmost application the optional is empty and compares unequal, so the result is
    // false.
    return target.pid != sources_->own_pid() && sources_->foreground() == target && sources_->alive(target);
  }

  std::expected<ax::Element, std::string> focused(std::int32_t pid) {
    auto element = TRY(ax_->focused_element(pid));
    // Checked before any text is asked for, both when capturing and when validating.
    if (ax_->secure_text(element)) return std::unexpected(std::string(kSecureTextField));
    return element;
  }

  std::expected<ax::Range, std::string> range(const ax::Element& element) {
    auto range = TRY(ax_->selected_range(element));
    // A zero length passes here; only negative values are refused.
    if (range.location < 0 || range.length < 0) return std::unexpected(std::string(ax::kNoVerifiableSelection));
    return range;
  }

  Captured capture(const CaptureRequest& request, std::optional<Selection>& selection) {
    const auto& policy = request.profile.context;
    const bool command = request.profile.kind == ModeKind::command;
    ContextSnapshot snapshot;

    if (policy.clipboard) {
      // The count is read on both sides of the text: 7 before and 8 after means the text may not
      // be what the clipboard now holds, so the capture fails.
      const auto before = sources_->clipboard_change_count();
      auto text = sources_->clipboard_text();
      if (text) snapshot.clipboard = TRY(bounded_text(std::move(*text), kClipboardTooLarge));
      if (sources_->clipboard_change_count() != before) return std::unexpected(std::string(kClipboardChanged));
    }
    // A mode that wants only the clipboard finishes here and needs no target. Command mode goes on
    // whatever its policy asks for.
    if (!policy.application && !policy.selected_text && !command) return snapshot;

    if (!request.target) return std::unexpected(std::string(kNoTarget));
    const Target target = *request.target;
    if (!still_target(target)) return std::unexpected(std::string(kFocusChangedBefore));

    if (policy.application) {
      // Looked up by process id alone, so the launch time is compared as well: an id reused by a
      // later process must not supply the names.
      auto app = sources_->running(target.pid);
      if (!app || app->pid < 1 || app->terminated || !app->launched_at || app->pid != target.pid ||
          !(Target{*app->launched_at, app->pid} == target) || !app->name || !app->bundle_id)
        return std::unexpected(std::string(kApplicationUnavailable));
      snapshot.application = fmt::format("{} ({})", *app->name, *app->bundle_id);
    }

    if (policy.selected_text) {
      auto element = TRY(focused(target.pid));
      // An element that shows no selection leaves the text empty; Command mode refuses that below.
      if (auto raw = ax_->selected_text(element)) {
        snapshot.selected_text = TRY(bounded_text(std::move(*raw), kPassageTooLarge));
        // Only Command mode replaces the selection later, so only it needs the range and element;
        // failing to get the range fails the capture.
        if (command && !snapshot.selected_text.empty()) {
          auto where = TRY(range(element));
          selection = Selection{snapshot.selected_text, where, target, std::move(element)};
        }
      }
    }

    // Checked again after the reads, because focus may have moved while they ran. Trust and secure
    // input matter only if the selection was asked for.
    if (!still_target(target) || (policy.selected_text && (!ax_->trusted() || ax_->secure_input())))
      return std::unexpected(std::string(kFocusChangedDuring));
    // Also catches a selection of nothing but white space, which was filled in above and is now
    // not retained.
    if (command && base::unicode::blank(snapshot.selected_text))
      return std::unexpected(std::string(kCommandNeedsSelection));
    return snapshot;
  }

  // Any doubt, including a failed read, gives false. The retained selection is kept either way, so
  // the question can be asked again.
  bool valid(const std::string& id) {
    if (!retained_ || retained_->first != id) return false;
    const Selection& kept = retained_->second;
    if (!still_target(kept.target)) return false;
    auto element = focused(kept.target.pid);
    if (!element || !(*element == kept.element)) return false;
    auto where = range(*element);
    if (!where || !(*where == kept.range)) return false;
    auto raw = ax_->selected_text(*element);
    if (!raw) return false;
    auto text = bounded_text(std::move(*raw), kPassageTooLarge);
    // Equal ranges do not prove equal text: "hello" overwritten by "world" at the same place keeps
    // its location and length.
    if (!text || *text != kept.text) return false;
    // The reads above take time, so focus and permission are checked once more at the end.
    return still_target(kept.target) && ax_->trusted() && !ax_->secure_input();
  }

  const std::shared_ptr<ax::Accessibility> ax_;
  const std::shared_ptr<Sources> sources_;
  std::optional<std::pair<std::string, Selection>> retained_;
};

class ThreadedReader final : public ContextReader {
 public:
  ThreadedReader(std::shared_ptr<ax::Accessibility> accessibility, std::shared_ptr<Sources> sources,
                 std::shared_ptr<base::Clock> clock)
      : clock_(std::move(clock)) {
    // The worker is moved into the thread's closure, out of reach of callers. The thread starts in
    // the constructor's body, when the channel it reads already exists.
    thread_ = std::jthread([this, worker = Worker(std::move(accessibility), std::move(sources))](
                               std::stop_token stop) mutable {
      while (auto request = requests_.recv(stop)) {
        base::runtime::guarded("context reader", [&] { std::visit([&](auto& r) { worker.serve(r); }, *request); });
      }
    });
  }

  // Ends the loop in the thread; the join comes with the destruction of thread_ and waits for a
  // read already under way.
  ~ThreadedReader() override {
    requests_.close();
    thread_.request_stop();
  }

  std::expected<ContextSnapshot, std::string> capture(std::string_view recording_id, const ModeProfile& profile,
                                                      std::optional<Target> target) override {
    const auto& p = profile.context;
    // These return without a request, so a selection retained for an earlier recording stays.
    // Command mode is queued even if its policy asks for nothing.
    if (profile.kind == ModeKind::regular ||
        (profile.kind == ModeKind::super && !p.application && !p.selected_text && !p.clipboard))
      return ContextSnapshot{};
    auto reply = reply_channel<Captured>();
    if (!requests_.try_send(CaptureRequest{std::string(recording_id), target, profile, reply}))
      return std::unexpected(std::string(kCaptureBusy));
    // The wait includes time spent behind other requests in the queue. Timing out does not stop
    // the read; it only makes the worker's answer be refused.
    auto answer = await(*reply, *clock_, kCaptureWait);
    if (!answer) return std::unexpected(std::string(kCaptureTimedOut));
    return std::move(*answer);
  }

  bool valid(std::string_view recording_id) override {
    auto reply = reply_channel<bool>();
    if (!requests_.try_send(ValidRequest{std::string(recording_id), reply})) return false;
    // A full queue and a time-out both count as not valid, so the caller does not replace text
    // that could not be checked.
    return await(*reply, *clock_, kValidWait).value_or(false);
  }

  std::expected<void, std::string> forget(std::optional<std::string> recording_id) override {
    auto reply = reply_channel<bool>();
    if (!requests_.try_send(ForgetRequest{std::move(recording_id), reply}))
      return std::unexpected(std::string(kCleanupBusy));
    // Only the arrival of the answer matters, not its value. After a time-out the request is not
    // withdrawn, and serving it still drops the selection.
    if (!await(*reply, *clock_, kForgetWait)) return std::unexpected(std::string(kCleanupTimedOut));
    return {};
  }

  void forget_later(std::optional<std::string> recording_id) override {
    auto reply = reply_channel<bool>();
    // Closed at once since nobody will wait; the worker drops the selection before it tries to
    // answer, so the refusal costs nothing.
    reply->close();
    (void)requests_.try_send(ForgetRequest{std::move(recording_id), std::move(reply)});
  }

 private:
  const std::shared_ptr<base::Clock> clock_;
  base::sync::Channel<Request> requests_{kQueue};
  // Last: stopped and joined before the channel it reads goes.
  std::jthread thread_;
};

}  // namespace

std::shared_ptr<ContextReader> make_reader(std::shared_ptr<ax::Accessibility> accessibility,
                                           std::shared_ptr<Sources> sources, std::shared_ptr<base::Clock> clock) {
  return std::make_shared<ThreadedReader>(std::move(accessibility), std::move(sources), std::move(clock));
}

}  // namespace shell::context
