// The scripted answers behind the in-memory file dialogs: each showing records what it was shown
// with, runs the planted answer's `while_open` (what happens while the user looks at the dialog),
// then answers with its entry, or canceled. Showing with nothing planted is a test error and
// answers canceled. Thread-safe; while_open runs outside the lock.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/dialog/open_file.h"

namespace platform::dialog {

template <class Shown>
class ScriptedAnswers {
 public:
  struct Planted {
    std::optional<ChosenFile> chosen;  // none: the user cancels
    std::function<void()> while_open = nullptr;
  };

  void plant(Planted answer) {
    std::lock_guard lock(mutex_);
    planted_.push_back(std::move(answer));
  }
  // Every dialog shown so far, in order.
  std::vector<Shown> shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 protected:
  std::optional<ChosenFile> answer(Shown shown) {
    Planted next;
    {
      std::lock_guard lock(mutex_);
      shown_.push_back(std::move(shown));
      if (planted_.empty()) return std::nullopt;
      next = std::move(planted_.front());
      planted_.pop_front();
    }
    if (next.while_open) next.while_open();
    return next.chosen;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<Planted> planted_;
  std::vector<Shown> shown_;
};

}  // namespace platform::dialog
