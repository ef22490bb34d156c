// The CLIPBOARD selection on X11. Owning it means answering every reader ourselves, so a helper
// thread with a display connection of its own holds the offers and serves them (providers are asked
// on that thread, on each read). X has no change count: it is counted from XFixes selection-owner
// events, plus one for each time this application takes the clipboard, and a query first syncs with
// the server so that every owner change made before it is counted. Data that does not fit in one
// request is not served (the reader is told none); a reader's incremental transfer is read whole.
// Every call hands work to the helper thread and waits for it; any thread except a provider's.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "platform/clipboard/clipboard.h"

namespace platform::clipboard {

// Fails when the display named by DISPLAY cannot be opened or lacks XFixes.
std::expected<std::shared_ptr<Clipboard>, std::string> x11_clipboard();

}  // namespace platform::clipboard
