// Scripted answers for tests (scripted_fake.h); shown() gives the filters of every dialog shown.
#pragma once

#include <vector>

#include "platform/dialog/open_file.h"
#include "platform/dialog/scripted_fake.h"

namespace platform::dialog {

class FakeOpenFileDialog final : public OpenFileDialog, public ScriptedAnswers<std::vector<FileFilter>> {
 public:
  std::optional<ChosenFile> choose(const std::vector<FileFilter>& filters) override { return answer(filters); }
};

}  // namespace platform::dialog
