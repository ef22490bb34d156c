// The main window's requests to /api/ and /native/: checked to come from the application's own
// document, then answered in process, by the API router (/api/v1/...) or from the native recording
// store (/native/audio/{id}, which also answers one byte range, /native/preview-audio/{id}). Every
// other path keeps the answer the
// shell prepared (the embedded pages). Bodies stream both ways: the request's body is pulled by the
// router as it reads it, and a streamed answer (a recording's audio) is handed on as a stream the
// page pulls, so memory stays bounded whatever the size. Blocks for the router's work, not for the
// answer's body: call it on a request thread, never on the main thread.
#pragma once

#include <cstdint>
#include <memory>

#include "apps/api/http/router.h"
#include "apps/desktop/capture/service.h"
#include "apps/desktop/storage/store.h"
#include "platform/shell/window_shell.h"

namespace shell {

// A router answer larger than this is refused: before it starts when its length is known, else by
// breaking it off where it passes the limit.
inline constexpr std::uint64_t kRelayBodyLimit = 1'073'807'360;

struct RelayContext {
  std::shared_ptr<const http::Router> router;
  capture::Capture capture;
  storage::Store store;
  std::uint64_t body_limit = kRelayBodyLimit;
};

// Leaves `response` as the shell prepared it, or replaces it completely; takes the request's body.
void relay(const RelayContext& context, platform::shell::SchemeRequest& request,
           platform::shell::SchemeResponse& response);

// The path of an address, without query and fragment ("" when it has none or does not parse).
std::string url_path(std::string_view url);

}  // namespace shell
