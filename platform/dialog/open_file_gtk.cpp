/*
 * Adapts the shared chooser run to the OpenFileDialog interface with the open action; the adapter
 * has no state and passes no suggested name.
 */
#include "platform/dialog/open_file_gtk.h"

#include "platform/dialog/file_chooser_gtk.h"

namespace platform::dialog {
namespace {

class GtkOpenFileDialog final : public OpenFileDialog {
 public:
  std::optional<ChosenFile> choose(const std::vector<FileFilter>& filters) override {
    return run_file_chooser(GTK_FILE_CHOOSER_ACTION_OPEN, filters);
  }
};

}  // namespace

std::shared_ptr<OpenFileDialog> gtk_open_file_dialog() { return std::make_shared<GtkOpenFileDialog>(); }

}  // namespace platform::dialog
