// A modal dialog in which the user names a file to save, offered through named filters and with a
// suggested file name. Implementations: save_file_gtk (GtkFileChooserNative, in the window shell's
// library) and save_file_fake (scripted answers for tests). The application picks one at start.
//
// choose() runs the dialog to its end: main thread only, with no time limit, like the open dialog
// (open_file.h), whose filter and chosen-entry records it shares.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/dialog/open_file.h"

namespace platform::dialog {

class SaveFileDialog {
 public:
  virtual ~SaveFileDialog() = default;

  // The entry the user chose to write, or nothing when the user canceled. The dialog asks before
  // an existing file is replaced. Main thread only; blocks until closed.
  virtual std::optional<ChosenFile> choose(const std::vector<FileFilter>& filters, const std::string& suggested_name) = 0;
};

}  // namespace platform::dialog
