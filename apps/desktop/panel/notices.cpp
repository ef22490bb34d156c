#include "apps/desktop/panel/notices.h"

#include "apps/desktop/ipc/records.h"

namespace shell {
namespace {

class TonedNotices final : public Notices, public std::enable_shared_from_this<TonedNotices> {
 public:
  TonedNotices(platform::shell::ShellHandle windows, std::shared_ptr<base::runtime::Timers> timers,
               std::shared_ptr<base::Clock> clock, std::shared_ptr<panel::PanelState> panel, PanelHooks hooks)
      : windows_(std::move(windows)),
        timers_(timers),
        clock_(std::move(clock)),
        panel_(std::move(panel)),
        hooks_(std::move(hooks)) {}

  void show(const Notice& notice) override {
    if (notice.session_id && !hooks_.is_current(*notice.session_id)) return;
    if (!hooks_.allowed()) return;
    // Whether the panel exists is a main-thread question: the whole notice is shown there.
    (void)windows_.post([self = shared_from_this(), notice] { self->show_on_main(notice); });
  }

  void follow(bool wanted) override {
    hooks_.account(wanted);
    (void)windows_.post([self = shared_from_this(), wanted] {
      if (!wanted) return self->windows_.hide("overlay");
      // Placed before it shows for a dictation: on the monitor the user is on, at the preferences'
      // place and size, never at a stale point.
      if (self->windows_.is_visible("overlay") != true) self->hooks_.place();
      self->windows_.show("overlay");
    });
  }

 private:
  void show_on_main(const Notice& notice) {
    if (!windows_.exists("overlay")) return;
    const auto generation = ++panel_->notice_generation;
    if (notice.hold.count() != 0) panel_->set_notice_until(clock_->now() + notice.hold);
    (void)records::emit(windows_, records::PanelNotice{.detail = notice.detail,
                                                       .ms = static_cast<std::uint64_t>(notice.hold.count()),
                                                       .session_id = notice.session_id,
                                                       .text = notice.text,
                                                       .tone = notice.tone});
    if (windows_.is_visible("overlay") != true) hooks_.place();
    hooks_.account(true);
    windows_.show("overlay");
    if (notice.hold.count() == 0) return;
    auto timers = timers_.lock();
    if (!timers) return;  // shutting down
    timers->after(notice.hold, [weak = weak_from_this(), generation](std::stop_token) {
      auto self = weak.lock();
      if (!self || self->panel_->notice_generation.load() != generation) return;  // a later notice ends itself
      self->panel_->set_notice_until(std::nullopt);
      self->follow(self->hooks_.wanted());
    });
  }

  platform::shell::ShellHandle windows_;
  // Not owned: a timer's end may hold the last reference to these notices, and would then stop the
  // timers from their own thread.
  std::weak_ptr<base::runtime::Timers> timers_;
  std::shared_ptr<base::Clock> clock_;
  std::shared_ptr<panel::PanelState> panel_;
  PanelHooks hooks_;
};

}  // namespace

std::shared_ptr<Notices> toned_notices(platform::shell::ShellHandle windows,
                                       std::shared_ptr<base::runtime::Timers> timers,
                                       std::shared_ptr<base::Clock> clock, std::shared_ptr<panel::PanelState> panel,
                                       PanelHooks hooks) {
  return std::make_shared<TonedNotices>(std::move(windows), std::move(timers), std::move(clock), std::move(panel),
                                        std::move(hooks));
}

}  // namespace shell
