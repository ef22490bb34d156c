// The GTK shell tells its user when a window's page loses its web process, on a display of its own
// (with_display.sh): the panel's watchdog makes such a window again at once instead of waiting for
// its page to miss its challenges.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/shell/gtk/test_shell_gtk.h"

namespace platform::shell {
namespace {

using namespace std::chrono_literals;
using testing::pump_until;

TEST(GtkPageEnded, AWindowWhosePageProcessEndsIsReported) {
  std::vector<std::string> loads, ended;
  int served = 0;
  Callbacks callbacks;
  callbacks.scheme = [&](SchemeRequest, SchemeResponder respond) {
    ++served;
    respond(SchemeResponse{200, {{"content-type", "text/html"}}, "<!doctype html><p>panel</p>"});
  };
  callbacks.navigate = [](std::string_view, std::string_view) { return true; };
  callbacks.page_load_started = [&](std::string_view label) { loads.emplace_back(label); };
  callbacks.page_ended = [&](std::string_view label) { ended.emplace_back(label); };
  testing::TestShell made("com.pellwick.dictate.test.page-ended", std::move(callbacks));
  ASSERT_TRUE(made.shell) << made.error;
  auto& shell = *made.shell;
  ASSERT_TRUE(shell.create_window(WindowSpec{.label = "overlay", .page = "index.html", .title = "panel"}).has_value());
  // The page was asked for: its web process is up before it is ended.
  ASSERT_TRUE(pump_until([&] { return served > 0 && !loads.empty(); }));

  ASSERT_TRUE(shell.terminate_page("overlay"));
  ASSERT_TRUE(pump_until([&] { return !ended.empty(); })) << "no report of the ended page";
  EXPECT_EQ(ended, std::vector<std::string>{"overlay"});
}

}  // namespace
}  // namespace platform::shell
