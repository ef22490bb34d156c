#include "apps/desktop/shortcuts/hook.h"

#include "apps/desktop/shortcuts/key_codes.h"
#include "base/log/log.h"
#include "base/runtime/firewall.h"

namespace shortcuts {
namespace {

// Far more edges than hands can make between two consumer wake-ups; a full channel drops the edge
// rather than ever blocking the tap.
constexpr std::size_t kChannelRoom = 1024;

Chord chord_of(std::string_view text) {
  auto chord = keys(text);
  return chord ? std::move(*chord) : Chord{};
}

}  // namespace

Hook::Hook(std::shared_ptr<platform::keys::KeyHook> keys, std::shared_ptr<base::Clock> clock, HookCallbacks callbacks,
           std::string_view recording, std::string_view cancel)
    : keys_(std::move(keys)), clock_(std::move(clock)), callbacks_(std::move(callbacks)), channel_(kChannelRoom) {
  chords_[0] = chord_of(recording);
  chords_[1] = chord_of(cancel);
  consumer_ = std::jthread([this](std::stop_token stop) { consume(stop); });
  tap_ = std::jthread([this](std::stop_token stop) { tap_loop(stop); });
}

Hook::~Hook() {
  tap_.request_stop();
  tap_.join();
  channel_.close();
  consumer_.request_stop();
  consumer_.join();
}

void Hook::configure(std::string_view recording, std::string_view cancel) {
  Chord r = chord_of(recording), c = chord_of(cancel);
  std::lock_guard lock(mutex_);
  if (r == chords_[0] && c == chords_[1]) return;
  chords_[0] = std::move(r);
  chords_[1] = std::move(c);
  reset_locked();
}

void Hook::reset() {
  std::lock_guard lock(mutex_);
  reset_locked();
}

void Hook::reset_locked() {
  for (auto& s : states_) s = ChordState{};
  modifiers_.clear();
}

std::function<void()> Hook::waker() const {
  return [open = open_tap_] {
    std::lock_guard lock(open->mutex);
    if (open->tap) open->tap->wake();
  };
}

void Hook::set_capturing(bool capturing) { capturing_.store(capturing, std::memory_order_release); }

void Hook::on_key(const platform::keys::KeyEvent& event) {
  const Code code = physical(event.keycode, event.keysym);
  // The tap must never wait: a busy state forces a reset once this pump has returned instead.
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock) {
    disabled_.store(true, std::memory_order_release);
    return;
  }
  if (side_modifier(code)) {
    if (event.down) modifiers_.insert(code);
    else modifiers_.erase(code);
  }
  if (capturing_.load(std::memory_order_acquire)) {
    if (code == kFn) {
      auto held = [&](Code a, Code b) { return modifiers_.contains(a) || modifiers_.contains(b); };
      (void)channel_.try_send(FnCapture{event.down, held(kLeftControl, kRightControl), held(kLeftOption, kRightOption),
                                        held(kLeftShift, kRightShift), held(kCommand, kRightCommand)});
    }
    return;
  }
  for (int i = 0; i < 2; ++i) {
    if (auto edge = step(states_[i], chords_[i], code, event.down, modifiers_))
      (void)channel_.try_send(Edge{static_cast<Which>(i), *edge, clock_->now()});
  }
}

void Hook::tap_loop(std::stop_token stop) {
  auto on_event = [this](const platform::keys::KeyEvent& e) { on_key(e); };
  while (!stop.stop_requested()) {
    // A quit in progress closes the watch; an abandoned quit lets it open again.
    if (callbacks_.quitting() || !keys_->available()) {
      clock_->sleep_for(kTapRetry, stop);
      continue;
    }
    auto tap = keys_->open();
    if (!tap) {
      clock_->sleep_for(kTapRetry, stop);
      continue;
    }
    reset();
    // A hold that was in progress when the last watch ended would otherwise never be released.
    if (callbacks_.held()) {
      base::runtime::guarded("key hook release", [&] { callbacks_.edge(Edge{Which::recording, false, clock_->now()}); });
    }
    {
      std::lock_guard lock(open_tap_->mutex);
      open_tap_->tap = tap->get();
    }
    active_.store(true, std::memory_order_release);
    base::log::info("key hook: watching the keyboard");
    // A quit that began before the watch was known to waker() is seen by the first check.
    while (!stop.stop_requested() && keys_->available() && !callbacks_.quitting()) {
      if (!(*tap)->pump(stop, on_event)) break;
      if (disabled_.exchange(false, std::memory_order_acq_rel)) reset();
    }
    active_.store(false, std::memory_order_release);
    base::log::info("key hook: keyboard watch closed");
    reset();
    {
      std::lock_guard lock(open_tap_->mutex);
      open_tap_->tap = nullptr;
    }
    tap->reset();
    clock_->sleep_for(kTapRetry, stop);
  }
}

void Hook::consume(std::stop_token stop) {
  while (auto message = channel_.recv(stop)) {
    base::runtime::guarded("key hook", [&] {
      if (const auto* edge = std::get_if<Edge>(&*message)) {
        callbacks_.edge(*edge);
      } else if (capturing_.load(std::memory_order_acquire)) {
        callbacks_.fn_capture(std::get<FnCapture>(*message));
      }
    });
  }
}

}  // namespace shortcuts
