// The one run of a GtkFileChooserNative that the open and save dialogs share: modal, offering the
// named filters, accepting entries that are not local files (the chosen entry then has a URI and no
// path). Main thread only, as every GTK call.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/dialog/open_file.h"

namespace platform::dialog {

// With a save action, `suggested_name` is the name the dialog starts with and an existing file is
// replaced only once the user confirmed it.
std::optional<ChosenFile> run_file_chooser(GtkFileChooserAction action, const std::vector<FileFilter>& filters,
                                           const std::string& suggested_name = {});

}  // namespace platform::dialog
