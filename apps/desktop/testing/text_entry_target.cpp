// Another application to paste into or read from: a GTK window with one focused text entry. Prints
// "ready" once the window is on screen and has focus (and the entry is set up as asked), then the
// entry's whole text on every change, one line each.
//
// Usage: text_entry_target                        an empty entry
//        text_entry_target select TEXT START END  TEXT with characters [START, END) selected
//        text_entry_target password TEXT          a password entry holding TEXT
//        text_entry_target stamped                an empty entry that also prints "at MICROSECONDS TEXT"
//                                                 (the wall clock) on every change, for benchmarks
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

GtkWidget* g_entry = nullptr;
int g_select_start = -1;
int g_select_end = -1;
bool g_stamped = false;

void on_changed(GtkEditable* editable, gpointer) {
  const gint64 now = g_get_real_time();
  std::printf("text %s\n", gtk_entry_get_text(GTK_ENTRY(editable)));
  if (g_stamped) std::printf("at %lld %s\n", static_cast<long long>(now), gtk_entry_get_text(GTK_ENTRY(editable)));
  std::fflush(stdout);
}

// After the focus has settled: an entry selects all of its text when it gains the focus, so the
// asked-for selection is made only now.
gboolean announce(gpointer) {
  if (g_select_start >= 0) gtk_editable_select_region(GTK_EDITABLE(g_entry), g_select_start, g_select_end);
  std::printf("ready\n");
  std::fflush(stdout);
  return G_SOURCE_REMOVE;
}

gboolean on_focus(GtkWidget*, GdkEvent*, gpointer) {
  static bool said = false;
  if (!said) {
    said = true;
    g_idle_add(announce, nullptr);
  }
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Paste target");
  g_entry = gtk_entry_new();
  if (argc == 5 && std::strcmp(argv[1], "select") == 0) {
    gtk_entry_set_text(GTK_ENTRY(g_entry), argv[2]);
    g_select_start = std::atoi(argv[3]);
    g_select_end = std::atoi(argv[4]);
  } else if (argc == 3 && std::strcmp(argv[1], "password") == 0) {
    gtk_entry_set_visibility(GTK_ENTRY(g_entry), FALSE);
    gtk_entry_set_text(GTK_ENTRY(g_entry), argv[2]);
  } else if (argc == 2 && std::strcmp(argv[1], "stamped") == 0) {
    g_stamped = true;
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: %s [select TEXT START END | password TEXT | stamped]\n", argv[0]);
    return 2;
  }
  gtk_container_add(GTK_CONTAINER(window), g_entry);
  g_signal_connect(g_entry, "changed", G_CALLBACK(on_changed), nullptr);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  gtk_widget_grab_focus(g_entry);
  gtk_main();
  return 0;
}
