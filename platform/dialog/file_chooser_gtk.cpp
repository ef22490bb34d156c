/*
 * Builds a native GTK chooser for the given action, runs it in a nested main loop until the user
 * closes it, and turns the accepted entry into a ChosenFile. Control runs straight down:
 * configure, run, read the result, destroy. The strings GTK returns are copied into the result
 * before their guards free them, so the caller gets a value that owns everything in it.
 */
#include "platform/dialog/file_chooser_gtk.h"

#include "base/check.h"

namespace platform::dialog {
namespace {

// Frees a g_malloc'd string on every path.
struct GFreeString {
  char* text;
  ~GFreeString() { g_free(text); }
};

}  // namespace

std::optional<ChosenFile> run_file_chooser(GtkFileChooserAction action, const std::vector<FileFilter>& filters,
                                           const std::string& suggested_name) {
  PZ_CHECK(g_main_context_is_owner(g_main_context_default()), "file dialogs run on the main thread");
  GtkFileChooserNative* native = gtk_file_chooser_native_new(nullptr, nullptr, action, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_local_only(chooser, FALSE);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  for (const auto& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();  // floating: the chooser takes it
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    // An extension "txt" becomes the pattern "*.txt".
    for (const auto& extension : filter.extensions)
      gtk_file_filter_add_pattern(gtk_filter, ("*." + extension).c_str());
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, suggested_name.c_str());
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  const gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(native));
  std::optional<ChosenFile> chosen;
  // Any other response, such as cancel or a closed window, leaves `chosen` empty.
  if (response == GTK_RESPONSE_ACCEPT) {
    GFreeString uri{gtk_file_chooser_get_uri(chooser)};
    GFreeString filename{gtk_file_chooser_get_filename(chooser)};  // null for an entry that is no local file
    if (uri.text || filename.text) {
      chosen = ChosenFile{uri.text ? uri.text : "", std::nullopt};
      if (filename.text) chosen->path = std::filesystem::path(filename.text);
    }
  }
  // Destroying drops the toolkit's hold on the dialog; the unref then gives up the reference that
  // the constructor returned.
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(native));
  g_object_unref(native);
  return chosen;
}

}  // namespace platform::dialog
