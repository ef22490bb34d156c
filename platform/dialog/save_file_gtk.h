// The save dialog on GTK 3: a GtkFileChooserNative (the desktop portal's chooser where one runs),
// modal, asking before it replaces a file, and accepting entries that are not local files so that
// the caller can tell the user why such a choice cannot be used. Main thread only, as every GTK call.
#pragma once

#include <memory>

#include "platform/dialog/save_file.h"

namespace platform::dialog {

std::shared_ptr<SaveFileDialog> gtk_save_file_dialog();

}  // namespace platform::dialog
