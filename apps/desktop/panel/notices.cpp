#include "apps/desktop/panel/notices.h"

#include <mutex>
#include <optional>

#include "apps/desktop/ipc/records.h"

namespace shell {
namespace {

class PanelNotices final : public Notices, public std::enable_shared_from_this<PanelNotices> {
 public:
  PanelNotices(platform::shell::ShellHandle windows, std::shared_ptr<base::runtime::Timers> timers)
      : windows_(std::move(windows)), timers_(std::move(timers)) {}

  void show(const Notice& notice) override {
    records::PanelNotice payload{.detail = notice.detail, .session_id = notice.session_id, .text = notice.text,
                                 .tone = notice.tone};
    std::uint64_t generation = 0;
    {
      std::lock_guard lock(mutex_);
      generation = ++generation_;
      holding_ = notice.hold.count() != 0;
    }
    (void)records::emit(windows_, payload);
    apply(true);
    if (notice.hold.count() == 0) return;
    payload.text.reset();
    payload.detail.reset();
    timers_->after(notice.hold, [weak = weak_from_this(), generation, cleared = std::move(payload)](std::stop_token) {
      auto self = weak.lock();
      if (!self) return;
      std::optional<bool> wanted;
      {
        std::lock_guard lock(self->mutex_);
        if (self->generation_ == generation) {  // else a later notice ends on its own time
          self->holding_ = false;
          wanted = self->wanted_;
        }
      }
      if (wanted) self->apply(*wanted);
      (void)records::emit(self->windows_, cleared);
    });
  }

  void follow(bool wanted) override {
    {
      std::lock_guard lock(mutex_);
      wanted_ = wanted;
      if (holding_) return;
    }
    apply(wanted);
  }

 private:
  // Shown without being activated: the panel's window never takes the focus (see windows.cpp).
  void apply(bool shown) {
    (void)windows_.post([windows = windows_, shown] {
      if (shown) windows.show("overlay");
      else windows.hide("overlay");
    });
  }

  platform::shell::ShellHandle windows_;
  std::shared_ptr<base::runtime::Timers> timers_;
  std::mutex mutex_;
  std::uint64_t generation_ = 0;  // raised by every notice
  bool holding_ = false;          // a timed notice is on
  bool wanted_ = false;           // the dictation's latest wish
};

}  // namespace

std::shared_ptr<Notices> panel_notices(platform::shell::ShellHandle windows, std::shared_ptr<base::runtime::Timers> timers) {
  return std::make_shared<PanelNotices>(std::move(windows), std::move(timers));
}

}  // namespace shell
