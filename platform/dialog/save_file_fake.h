// Scripted answers for tests (scripted_fake.h); shown() gives the filters and the suggested name of
// every dialog shown.
#pragma once

#include <string>
#include <vector>

#include "platform/dialog/save_file.h"
#include "platform/dialog/scripted_fake.h"

namespace platform::dialog {

struct SaveShown {
  std::vector<FileFilter> filters;
  std::string suggested_name;
};

class FakeSaveFileDialog final : public SaveFileDialog, public ScriptedAnswers<SaveShown> {
 public:
  std::optional<ChosenFile> choose(const std::vector<FileFilter>& filters, const std::string& suggested_name) override {
    return answer({filters, suggested_name});
  }
};

}  // namespace platform::dialog
