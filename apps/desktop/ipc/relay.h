// The main window's requests to /api/ and /native/: checked to come from the application's own
// document, then answered in process, by the API router (/api/v1/...) or from the native recording
// store (/native/audio/{id}, /native/preview-audio/{id}). Every other path keeps the answer the
// shell prepared (the embedded pages). Blocks for the whole request, the router's work included:
// call it on a request thread, never on the main thread.
#pragma once

#include <cstdint>
#include <memory>

#include "apps/api/http/router.h"
#include "apps/desktop/capture/service.h"
#include "apps/desktop/storage/store.h"
#include "platform/shell/window_shell.h"

namespace shell {

// A collected router answer larger than this is refused rather than held in memory.
inline constexpr std::uint64_t kRelayBodyLimit = 1'073'807'360;

struct RelayContext {
  std::shared_ptr<const http::Router> router;
  capture::Capture capture;
  storage::Store store;
  std::uint64_t body_limit = kRelayBodyLimit;
};

// Leaves `response` as the shell prepared it, or replaces it completely.
void relay(const RelayContext& context, const platform::shell::SchemeRequest& request,
           platform::shell::SchemeResponse& response);

// The path of an address, without query and fragment ("" when it has none or does not parse).
std::string url_path(std::string_view url);

}  // namespace shell
