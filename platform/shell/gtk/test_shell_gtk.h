// A GTK shell for the shell's own tests: one instance of its own, its web data in a temporary
// folder that lives as long as the shell.
#pragma once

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

}  // namespace platform::shell::testing
