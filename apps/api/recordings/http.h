// The HTTP face of the recording store: the one-request multipart upload, reading, deleting and
// downloading a recording, and the router that mounts them with the resumable-upload routes behind
// an admission layer of its own. Handlers keep no state; each resolves the pipeline anew through
// `fetch`. Any number of request threads at once.
#pragma once

#include <memory>

#include "apps/api/http/router.h"
#include "apps/api/limits/admission.h"
#include "apps/api/recordings/services.h"

namespace recordings::http {

// Largest metadata part of a multipart upload.
inline constexpr std::size_t kMaxMetadata = 16'384;

::http::Response upload(::http::Request& request, const Fetch& fetch);
::http::Response get(::http::Request& request, const Fetch& fetch);
::http::Response remove(::http::Request& request, const Fetch& fetch);  // DELETE
// The saved audio as a streamed answer with its length: read from the file in 4 KiB chunks as the
// answer's reader asks, with the file held open until the answer's body is dropped.
::http::Response audio(::http::Request& request, const Fetch& fetch);

}  // namespace recordings::http

namespace recordings {

// The seven recording routes behind `admission` (body limits are the admission layer's).
::http::Router routes(Fetch fetch, std::shared_ptr<limits::admission::Admission> admission);

}  // namespace recordings
