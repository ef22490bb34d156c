// A modal dialog in which the user picks one file to open, offered through named filters.
// Implementations: open_file_gtk (GtkFileChooserNative, in the window shell's library) and
// open_file_fake (scripted answers for tests). The application picks one at start.
//
// choose() runs the dialog to its end: main thread only. It returns when the user closes the
// dialog, with no time limit; the window loop keeps running meanwhile, so a command's task waits
// for it through the main-thread handle rather than blocking the loop itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::dialog {

// Files whose names end in "." and one of `extensions` (given without the dot).
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// The entry the user chose: its URI, and its path when the entry is a local file.
struct ChosenFile {
  std::string uri;
  std::optional<std::filesystem::path> path;
};

class OpenFileDialog {
 public:
  virtual ~OpenFileDialog() = default;

  // The chosen entry, or nothing when the user canceled. Main thread only; blocks until closed.
  virtual std::optional<ChosenFile> choose(const std::vector<FileFilter>& filters) = 0;
};

}  // namespace platform::dialog
