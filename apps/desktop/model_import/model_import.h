// The main page's `import_model`: the user supplies a model's weights file from disk. The model's
// own managed runtime (the local speech runtime when its catalogue knows the id, else the local
// text models' runtime) checks the file's size and digest and installs it.
//
// The open dialog runs on the main thread while the command's task waits for it, with no time
// limit. Nothing is recorded or imported around it: the recorder is asked before the dialog and
// again once it has closed, since a recording may start while the user looks at it. A canceled
// dialog answers null and changes nothing.
#pragma once

#include <memory>
#include <string_view>

#include "apps/desktop/ipc/dispatch.h"
#include "apps/desktop/shell/application.h"
#include "platform/dialog/open_file.h"

namespace shell::model_import {

inline constexpr std::string_view kFinishRecording = "Finish recording before importing model files.";
inline constexpr std::string_view kSetupUnavailable = "Model setup unavailable.";
inline constexpr std::string_view kUnknownModel = "Unknown model.";
inline constexpr std::string_view kSelectLocalFile = "Select a local weights file.";

// The dialog's one filter.
inline constexpr std::string_view kWeightsFilter = "Model weights";

struct Services {
  std::shared_ptr<Application> app;
  std::shared_ptr<platform::dialog::OpenFileDialog> dialog;
};

Operations operations(Services services);

}  // namespace shell::model_import
