// tray_menu_command: the tray page's chosen row, carried out through the application. The menu
// closes first; failures become message dialogs, since the page has gone. Main thread; the slow
// effects run on the shared runtime.
#pragma once

#include <memory>

#include "apps/desktop/ipc/dispatch.h"
#include "apps/desktop/shell/application.h"
#include "platform/clipboard/clipboard.h"
#include "platform/dialog/secret_prompt.h"

namespace shell {

// `clipboard` and `key_prompt` may be absent: a copy then fails and a key prompt says it cannot open.
Operations tray_command_operations(const std::shared_ptr<Application>& app,
                                   std::shared_ptr<platform::clipboard::Clipboard> clipboard,
                                   std::shared_ptr<platform::dialog::SecretPrompt> key_prompt);

}  // namespace shell
