// A GTK shell for the shell's own tests: one instance of its own, its web data in a temporary
// folder that lives as long as the shell.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/testing/temp_dir.h"
#include "platform/shell/gtk/window_shell_gtk.h"

namespace platform::shell::testing {

struct TestShell {
  explicit TestShell(const std::string& app_id, Callbacks callbacks = {}) {
    Options options;
    options.app_id = app_id;
    options.single_instance = false;
    options.scheme = "pztest";
    options.data_dir = dir.path().string();
    if (auto made = create_gtk_shell(options, std::move(callbacks))) shell = std::move(*made);
    else error = made.error();
  }

  base::testing::TempDir dir;  // first, so that it goes after the shell
  std::unique_ptr<WindowShell> shell;
  std::string error;  // why there is no shell
};

// Runs the GTK loop until `done` holds or `limit` has passed; whether it held. The limit only
// catches a hang: a web process starting on a busy machine takes well over ten seconds.
inline bool pump_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(90)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(10'000);
  }
  return true;
}

}  // namespace platform::shell::testing
