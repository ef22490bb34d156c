#include "apps/desktop/notices/folders.h"

#include "apps/api/helper_security/command.h"
#include "base/log/log.h"

namespace notices {

std::expected<void, std::string> show_data_folder(shell::Application& app, const std::filesystem::path& folder) {
  auto child = helper_security::Command(app.opener.native())
                   .arg(folder.native())
                   .stdin_(helper_security::Stdio::null)
                   .stdout_(helper_security::Stdio::null)
                   .spawn();
  if (!child) {
    base::log::error("folder opener: " + child.error().describe());
    return std::unexpected(std::string(kFolderNotOpened));
  }
  // Not waited for by the answer; reaped on the runtime so no zombie is left behind. A runtime
  // that refuses (the process is quitting) reaps it here.
  auto shared = std::make_shared<helper_security::Child>(std::move(*child));
  if (!app.runtime->post([shared](std::stop_token) { (void)shared->wait(); })) (void)shared->wait();
  return {};
}

}  // namespace notices
