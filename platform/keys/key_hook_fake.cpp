#include "platform/keys/key_hook_fake.h"

namespace platform::keys {

class FakeKeyHook::Tap final : public KeyTap {
 public:
  explicit Tap(FakeKeyHook& hook) : hook_(hook) {}
  ~Tap() override {
    std::lock_guard lock(hook_.mutex_);
    hook_.open_ = false;
    hook_.queue_.clear();
    hook_.cv_.notify_all();
  }
  bool pump(std::stop_token stop, const std::function<void(const KeyEvent&)>& on_event) override {
    std::deque<KeyEvent> events;
    {
      std::unique_lock lock(hook_.mutex_);
      hook_.pumped_ = true;
      hook_.cv_.notify_all();
      // No deadline, as on a real display: what ends the wait is an event, a lost watch, a change
      // of the system's consent, a wake or the stop.
      hook_.cv_.wait(lock, stop,
                     [&] { return !hook_.queue_.empty() || hook_.lost_ || !hook_.available_ || hook_.woken_; });
      hook_.woken_ = false;
      if (hook_.lost_) return false;
      events.swap(hook_.queue_);
    }
    for (const auto& e : events) on_event(e);
    return true;
  }

  void wake() override {
    std::lock_guard lock(hook_.mutex_);
    hook_.woken_ = true;
    hook_.cv_.notify_all();
  }

 private:
  FakeKeyHook& hook_;
};

void FakeKeyHook::type(KeyEvent event) {
  std::lock_guard lock(mutex_);
  if (!open_) return;
  queue_.push_back(event);
  cv_.notify_all();
}

void FakeKeyHook::set_available(bool available) {
  std::lock_guard lock(mutex_);
  available_ = available;
  cv_.notify_all();
}

void FakeKeyHook::lose() {
  std::lock_guard lock(mutex_);
  lost_ = open_;
  cv_.notify_all();
}

int FakeKeyHook::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

bool FakeKeyHook::watching() const {
  std::lock_guard lock(mutex_);
  return open_;
}

bool FakeKeyHook::wait_opened(int n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] { return opened_ >= n; });
}

bool FakeKeyHook::wait_watching(bool open, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] { return open_ == open; });
}

bool FakeKeyHook::wait_pumped() const {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return open_ && pumped_; });
}

bool FakeKeyHook::available() {
  std::lock_guard lock(mutex_);
  return available_;
}

std::expected<std::unique_ptr<KeyTap>, std::string> FakeKeyHook::open() {
  std::lock_guard lock(mutex_);
  if (!available_) return std::unexpected(std::string("Keyboard watching is not allowed."));
  open_ = true;
  lost_ = false;
  pumped_ = false;
  ++opened_;
  cv_.notify_all();
  return std::make_unique<Tap>(*this);
}

}  // namespace platform::keys
