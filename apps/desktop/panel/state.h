// What the shell state keeps for the floating panel: the watchdog's health under the panel mutex,
// its wake signal, the dismissed dictation, the running notice, the panel theme, the sessions whose
// paste was sent, and the lock of the recovery files. Each field has its own lock (or is atomic) and
// no two are held at once. Any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "apps/desktop/panel/health.h"
#include "base/clock.h"
#include "base/json/document.h"
#include "base/sync/notify.h"

namespace shell::panel {

class PanelState {
 public:
  // ---- the watchdog ----
  std::mutex health_mutex;  // the panel mutex
  panel_health::Health health;
  base::sync::Notify wake;
  std::mutex recovery_files;
  // The page has said it is ready since its window was last concealed (made, or its page began
  // to load or ended): only then does its report of a drawn state reveal the window.
  std::atomic<bool> page_ready{false};

  // ---- the dismissed dictation: its session id (null when it had none) ----
  std::optional<base::json::Value> dismissed() const {
    std::lock_guard lock(dismissed_mutex_);
    return dismissed_;
  }
  void set_dismissed(std::optional<base::json::Value> session) {
    std::lock_guard lock(dismissed_mutex_);
    dismissed_ = std::move(session);
  }

  // ---- moves of the panel: only the last one's settling counts ----
  std::atomic<std::uint64_t> move_generation{0};

  // ---- timed notices ----
  std::atomic<std::uint64_t> notice_generation{0};
  std::optional<base::Clock::Instant> notice_until() const {
    std::lock_guard lock(notice_mutex_);
    return notice_until_;
  }
  void set_notice_until(std::optional<base::Clock::Instant> until) {
    std::lock_guard lock(notice_mutex_);
    notice_until_ = until;
  }
  bool notice_running(base::Clock::Instant now) const {
    std::lock_guard lock(notice_mutex_);
    return notice_until_ && *notice_until_ > now;
  }

  // ---- the panel theme the main page sent last (its JSON text, keys in order) ----
  std::optional<std::string> theme() const {
    std::lock_guard lock(theme_mutex_);
    return theme_;
  }
  void set_theme(std::string theme) {
    std::lock_guard lock(theme_mutex_);
    theme_ = std::move(theme);
  }

  // ---- sessions whose paste keystroke was sent (the last 32) ----
  void paste_sent(std::string session) {
    std::lock_guard lock(pasted_mutex_);
    pasted_.push_back(std::move(session));
    if (pasted_.size() > kPastedKept) pasted_.pop_front();
  }
  bool pasted(std::string_view session) const {
    std::lock_guard lock(pasted_mutex_);
    for (const auto& s : pasted_) {
      if (s == session) return true;
    }
    return false;
  }

 private:
  static constexpr std::size_t kPastedKept = 32;
  mutable std::mutex dismissed_mutex_;
  std::optional<base::json::Value> dismissed_;
  mutable std::mutex notice_mutex_;
  std::optional<base::Clock::Instant> notice_until_;
  mutable std::mutex theme_mutex_;
  std::optional<std::string> theme_;
  mutable std::mutex pasted_mutex_;
  std::deque<std::string> pasted_;
};

}  // namespace shell::panel
