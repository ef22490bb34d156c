// The tray on Linux. Where a StatusNotifierWatcher runs on the session bus (the status area of
// most desktops), the icon is a StatusNotifierItem of our own: the object /StatusNotifierItem
// under the name org.kde.StatusNotifierItem-<pid>-1, registered with the watcher, whose
// Activate(x, y) and ContextMenu(x, y) calls carry the click point. Where none runs, an XEmbed
// status icon stands in, and it steps aside when a watcher appears later (and back when the
// watcher goes). Main thread only, after GTK is initialised; calls and clicks arrive on the main
// loop.
#pragma once

#include <memory>

#include "platform/tray/tray.h"

namespace platform::tray {

std::unique_ptr<Tray> create_status_notifier_tray();

}  // namespace platform::tray
