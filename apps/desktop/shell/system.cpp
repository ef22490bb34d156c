#include "apps/desktop/shell/system.h"

namespace shell::system {

void recording(Application& app, bool on) {
  if (!app.tray || !app.windows) return;
  app.windows->post([tray = app.tray, on] { tray->set_recording(on); });
}

}  // namespace shell::system
