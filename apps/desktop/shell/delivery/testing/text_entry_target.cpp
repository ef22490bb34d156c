// Another application to paste into: a GTK window with one focused text entry. Prints "ready" once
// the window is on screen and has focus, then the entry's whole text on every change, one line each.
#include <gtk/gtk.h>

#include <cstdio>

namespace {

void on_changed(GtkEditable* editable, gpointer) {
  std::printf("text %s\n", gtk_entry_get_text(GTK_ENTRY(editable)));
  std::fflush(stdout);
}

gboolean on_focus(GtkWidget*, GdkEvent*, gpointer) {
  static bool said = false;
  if (!said) {
    said = true;
    std::printf("ready\n");
    std::fflush(stdout);
  }
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Paste target");
  GtkWidget* entry = gtk_entry_new();
  gtk_container_add(GTK_CONTAINER(window), entry);
  g_signal_connect(entry, "changed", G_CALLBACK(on_changed), nullptr);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  gtk_widget_grab_focus(entry);
  gtk_main();
  return 0;
}
