// The keyboard in memory: tests hold and release modifiers, withdraw the right to post, and see the
// paste keystrokes sent. Thread-safe.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "platform/paste/paste.h"

namespace platform::paste {

class FakePaste final : public Paste {
 public:
  void set_may_post(bool value) { std::lock_guard l(mutex_); may_post_ = value; }
  void set_secure_input(bool value) { std::lock_guard l(mutex_); secure_ = value; }
  void set_keys_held(bool value) { std::lock_guard l(mutex_); held_ = value; }
  void set_send_fails(bool value) { std::lock_guard l(mutex_); send_fails_ = value; }
  // Runs inside every keys_released() query: lets a test change the world while the paste waits.
  void on_keys_query(std::function<void()> hook) { std::lock_guard l(mutex_); on_query_ = std::move(hook); }
  // Runs inside send_paste() before it answers: the target reading the clipboard, say.
  void on_paste(std::function<void(std::int32_t pid)> hook) { std::lock_guard l(mutex_); on_paste_ = std::move(hook); }
  std::vector<std::int32_t> pastes() const { std::lock_guard l(mutex_); return pastes_; }

  bool may_post() override { std::lock_guard l(mutex_); return may_post_; }
  bool secure_input() override { std::lock_guard l(mutex_); return secure_; }
  bool keys_released() override {
    std::function<void()> hook;
    {
      std::lock_guard l(mutex_);
      hook = on_query_;
    }
    if (hook) hook();
    std::lock_guard l(mutex_);
    return !held_;
  }
  bool send_paste(std::int32_t pid) override {
    std::function<void(std::int32_t)> hook;
    {
      std::lock_guard l(mutex_);
      if (send_fails_) return false;
      pastes_.push_back(pid);
      hook = on_paste_;
    }
    if (hook) hook(pid);
    return true;
  }

 private:
  mutable std::mutex mutex_;
  bool may_post_ = true, secure_ = false, held_ = false, send_fails_ = false;
  std::function<void()> on_query_;
  std::function<void(std::int32_t)> on_paste_;
  std::vector<std::int32_t> pastes_;
};

}  // namespace platform::paste
