#include "apps/desktop/panel/notices.h"

#include "base/json/document.h"

namespace shell {
namespace {

base::json::Value nullable(const std::optional<std::string>& text) {
  return text ? base::json::Value(*text) : base::json::Value(nullptr);
}

class PanelNotices final : public Notices {
 public:
  PanelNotices(platform::shell::ShellHandle windows, std::shared_ptr<base::runtime::Timers> timers)
      : windows_(std::move(windows)), timers_(std::move(timers)) {}

  void show(const Notice& notice) override {
    base::json::Value payload{{"session_id", nullable(notice.session_id)},
                              {"text", notice.text},
                              {"detail", notice.detail},
                              {"tone", nullable(notice.tone)}};
    (void)windows_.emit("overlay", "quillo-notice", payload.dump());
    (void)windows_.post([windows = windows_] { windows.show("overlay"); });
    if (notice.hold.count() == 0) return;
    payload["text"] = nullptr;
    payload["detail"] = nullptr;
    timers_->after(notice.hold, [windows = windows_, cleared = payload.dump()](std::stop_token) {
      (void)windows.emit("overlay", "quillo-notice", cleared);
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
