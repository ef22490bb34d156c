// WebKit's allocator at the shell's pace, in the program and in its page processes, on a display of
// its own (with_display.sh): the pace is a setting WebKit exports without declaring it, so a WebKit
// that drops it fails here rather than quietly costing an idle program a quarter more.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/testing/processes.h"
#include "base/testing/temp_dir.h"
#include "platform/shell/gtk/allocator_pace.h"
#include "platform/shell/gtk/test_shell_gtk.h"

namespace platform::shell {
namespace {

using testing::pump_until;

// Whether `pid` descends from this process (a page process may run under a sandbox's launcher).
bool ours(pid_t pid) {
  for (int depth = 0; depth < 8 && pid > 1; ++depth) {
    const auto stat = base::testing::read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    const auto paren = stat.rfind(')');
    if (paren == std::string::npos) return false;
    pid = static_cast<pid_t>(std::atol(stat.c_str() + paren + 4));  // ") S ppid"
    if (pid == getpid()) return true;
  }
  return false;
}

std::vector<pid_t> our_page_processes() {
  std::vector<pid_t> found;
  for (pid_t pid : base::testing::processes_mentioning("WebKitWebProcess"))
    if (ours(pid)) found.push_back(pid);
  return found;
}

TEST(GtkAllocatorPace, TheProgramAndEveryPageProcessRunWebKitsAllocatorAtTheShellsPace) {
  // The shell sets it for its own process as it starts.
  base::testing::TempDir dir;
  Callbacks callbacks;
  int served = 0;
  callbacks.scheme = [&](SchemeRequest, SchemeResponder respond) {
    ++served;
    respond(SchemeResponse{200, {{"content-type", "text/html"}}, "<!doctype html><p>page</p>"});
  };
  callbacks.navigate = [](std::string_view, std::string_view) { return true; };
  Options options;
  options.app_id = "com.pellwick.dictate.test.allocator-pace";
  options.single_instance = false;
  options.scheme = "pztest";
  options.data_dir = dir.path().string();
  options.web_process_modules = PZ_WEB_PROCESS_MODULES;
  auto made = create_gtk_shell(options, std::move(callbacks));
  ASSERT_TRUE(made.has_value()) << made.error();
  auto& shell = **made;
  const auto* period = static_cast<const double*>(dlsym(RTLD_DEFAULT, "pas_scavenger_period_in_milliseconds"));
  ASSERT_NE(period, nullptr) << "this WebKit's allocator has no pace to set";
  EXPECT_EQ(*period, kAllocatorScavengeMs);

  // Each page process has the module loaded, which sets it there the same way.
  ASSERT_TRUE(shell.create_window(WindowSpec{.label = "main", .page = "index.html", .title = "page"}).has_value());
  ASSERT_TRUE(pump_until([&] { return served > 0 && !our_page_processes().empty(); }));
  const std::string module = PZ_WEB_PROCESS_MODULES "/pellwick-web-process.so";
  for (pid_t pid : our_page_processes()) {
    const auto maps = "/proc/" + std::to_string(pid) + "/maps";
    const bool loaded =
        pump_until([&] { return base::testing::read_proc_file(maps).find(module) != std::string::npos; });
    EXPECT_TRUE(loaded) << "page process " << pid << " has not loaded " << module;
  }
}

}  // namespace
}  // namespace platform::shell
