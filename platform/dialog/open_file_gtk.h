// The open dialog on GTK 3: a GtkFileChooserNative (the desktop portal's chooser where one runs),
// modal, accepting entries that are not local files so that the caller can tell the user why such a
// choice cannot be used. Main thread only, as every GTK call.
#pragma once

#include <memory>

#include "platform/dialog/open_file.h"

namespace platform::dialog {

std::shared_ptr<OpenFileDialog> gtk_open_file_dialog();

}  // namespace platform::dialog
