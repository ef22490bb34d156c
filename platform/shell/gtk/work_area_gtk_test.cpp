// The monitors' work areas the GTK shell reports, on a display of its own with a window manager
// (with_display.sh): they are kept between calls, so a panel that reserves a strip after they were
// first read must still show in them, and its going too.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "platform/shell/gtk/test_shell_gtk.h"

namespace platform::shell {
namespace {

using namespace std::chrono_literals;
using testing::pump_until;

// A dock along the top edge reserving `height` pixels, as a desktop panel does.
GtkWidget* show_top_panel(int width, int height) {
  GtkWidget* dock = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_type_hint(GTK_WINDOW(dock), GDK_WINDOW_TYPE_HINT_DOCK);
  gtk_window_set_default_size(GTK_WINDOW(dock), width, height);
  gtk_window_move(GTK_WINDOW(dock), 0, 0);
  gtk_widget_realize(dock);
  GdkWindow* window = gtk_widget_get_window(dock);
  // left, right, top, bottom, then the start and end of each edge's strip.
  const long strut[12] = {0, 0, height, 0, 0, 0, 0, 0, 0, width - 1, 0, 0};
  gdk_property_change(window, gdk_atom_intern_static_string("_NET_WM_STRUT_PARTIAL"),
                      gdk_atom_intern_static_string("CARDINAL"), 32, GDK_PROP_MODE_REPLACE,
                      reinterpret_cast<const guchar*>(strut), 12);
  gdk_property_change(window, gdk_atom_intern_static_string("_NET_WM_STRUT"), gdk_atom_intern_static_string("CARDINAL"),
                      32, GDK_PROP_MODE_REPLACE, reinterpret_cast<const guchar*>(strut), 4);
  gtk_widget_show(dock);
  return dock;
}

TEST(GtkWorkAreas, FollowAPanelThatComesAndGoesAfterTheyWereRead) {
  testing::TestShell made("com.pellwick.dictate.test.work-areas");
  ASSERT_TRUE(made.shell) << made.error;
  std::unique_ptr<WindowShell>& shell = made.shell;

  auto first = shell->monitors();
  ASSERT_TRUE(first && !first->empty());
  const Frame before = first->front().work_area;
  auto top = [&] {
    auto now = shell->monitors();
    return now && !now->empty() ? now->front().work_area.y : -1;
  };
  EXPECT_EQ(top(), before.y);  // read again, from what was kept

  GtkWidget* dock = show_top_panel(first->front().frame.width, 40);
  EXPECT_TRUE(pump_until([&] { return top() == before.y + 40; })) << "the work area's top stayed at " << top();
  auto narrowed = shell->monitors();
  ASSERT_TRUE(narrowed && !narrowed->empty());
  EXPECT_EQ(narrowed->front().work_area.height, before.height - 40);

  gtk_widget_destroy(dock);
  EXPECT_TRUE(pump_until([&] { return top() == before.y; })) << "the work area's top stayed at " << top();
}

}  // namespace
}  // namespace platform::shell
