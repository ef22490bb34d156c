/*
 * Adapts the shared chooser run to the SaveFileDialog interface; the save action is what makes
 * that run use the suggested name and ask before overwriting.
 */
#include "platform/dialog/save_file_gtk.h"

#include "platform/dialog/file_chooser_gtk.h"

namespace platform::dialog {
namespace {

class GtkSaveFileDialog final : public SaveFileDialog {
 public:
  std::optional<ChosenFile> choose(const std::vector<FileFilter>& filters, const std::string& suggested_name) override {
    return run_file_chooser(GTK_FILE_CHOOSER_ACTION_SAVE, filters, suggested_name);
  }
};

}  // namespace

std::shared_ptr<SaveFileDialog> gtk_save_file_dialog() { return std::make_shared<GtkSaveFileDialog>(); }

}  // namespace platform::dialog
