#include "apps/desktop/panel/notices.h"

#include "apps/desktop/ipc/records.h"

namespace shell {
namespace {

class PanelNotices final : public Notices {
 public:
  PanelNotices(platform::shell::ShellHandle windows, std::shared_ptr<base::runtime::Timers> timers)
      : windows_(std::move(windows)), timers_(std::move(timers)) {}

  void show(const Notice& notice) override {
    records::PanelNotice payload{.detail = notice.detail, .session_id = notice.session_id, .text = notice.text,
                                 .tone = notice.tone};
    (void)records::emit(windows_, payload);
    (void)windows_.post([windows = windows_] { windows.show("overlay"); });
    if (notice.hold.count() == 0) return;
    payload.text.reset();
    payload.detail.reset();
    timers_->after(notice.hold, [windows = windows_, cleared = std::move(payload)](std::stop_token) {
      (void)records::emit(windows, cleared);
    });
  }

 private:
  platform::shell::ShellHandle windows_;
  std::shared_ptr<base::runtime::Timers> timers_;
};

}  // namespace

std::shared_ptr<Notices> panel_notices(platform::shell::ShellHandle windows, std::shared_ptr<base::runtime::Timers> timers) {
  return std::make_shared<PanelNotices>(std::move(windows), std::move(timers));
}

}  // namespace shell
