#pragma once
// In-memory desktop for the context reader's tests: a test sets the frontmost application, the
// running ones and the clipboard; `on_clipboard_read` runs just after the clipboard text is read
// (to change the clipboard in the middle of a capture). Thread-safe.

#include <functional>
#include <map>
#include <mutex>

#include "apps/desktop/dictation/context/sources.h"

namespace shell::context {

class SourcesFake final : public Sources {
 public:
  std::int32_t own_pid() override { return own_pid_; }
  std::optional<Target> foreground() override {
    std::lock_guard lock(mutex_);
    return foreground_;
  }
  bool alive(const Target& target) override {
    std::lock_guard lock(mutex_);
    auto it = running_.find(target.pid);
    return it != running_.end() && !it->second.terminated && it->second.launched_at &&
           Target{*it->second.launched_at, target.pid} == target;
  }
  std::optional<RunningApplication> running(std::int32_t pid) override {
    std::lock_guard lock(mutex_);
    auto it = running_.find(pid);
    if (it == running_.end()) return std::nullopt;
    return it->second;
  }
  std::uint64_t clipboard_change_count() override {
    std::lock_guard lock(mutex_);
    return change_count_;
  }
  std::optional<std::string> clipboard_text() override {
    std::optional<std::string> text;
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      text = clipboard_;
      hook = on_clipboard_read_;
    }
    if (hook) hook();
    return text;
  }

  // A running application that is also frontmost; returns its target.
  Target launch(std::int32_t pid, double launched_at, std::string name, std::string bundle_id) {
    std::lock_guard lock(mutex_);
    running_.insert_or_assign(pid, RunningApplication{pid, launched_at, false, std::move(name), std::move(bundle_id)});
    foreground_ = Target{launched_at, pid};
    return *foreground_;
  }
  void set_running(RunningApplication app) {
    std::lock_guard lock(mutex_);
    running_.insert_or_assign(app.pid, std::move(app));
  }
  void quit(std::int32_t pid) {
    std::lock_guard lock(mutex_);
    running_.erase(pid);
  }
  void set_foreground(std::optional<Target> target) {
    std::lock_guard lock(mutex_);
    foreground_ = target;
  }
  // New clipboard content (nothing: no text), which moves the change count.
  void copy(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    clipboard_ = std::move(text);
    ++change_count_;
  }
  void set_on_clipboard_read(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    on_clipboard_read_ = std::move(hook);
  }

  std::int32_t own_pid_ = 4242;

 private:
  std::mutex mutex_;
  std::optional<Target> foreground_;
  std::map<std::int32_t, RunningApplication> running_;
  std::optional<std::string> clipboard_;
  std::uint64_t change_count_ = 1;
  std::function<void()> on_clipboard_read_;
};

}  // namespace shell::context
