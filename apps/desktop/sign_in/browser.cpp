#include "apps/desktop/sign_in/browser.h"

#include <sys/wait.h>

#include "apps/api/helper_security/command.h"
#include "base/log/log.h"

namespace shell::sign_in {

bool open_browser(const std::filesystem::path& opener, std::string_view url) {
  auto child = helper_security::Command(opener.native())
                   .arg(std::string(url))
                   .stdin_(helper_security::Stdio::null)
                   .stdout_(helper_security::Stdio::null)
                   .stderr_(helper_security::Stdio::null)
                   .spawn();
  if (!child) {
    base::log::error("browser: " + child.error().describe());
    return false;
  }
  auto status = child->wait();
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

}  // namespace shell::sign_in
