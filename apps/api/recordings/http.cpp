/*
 * Turns HTTP requests into calls on the recording store and the store's results into answers. An
 * upload is parsed as it arrives: the metadata part is read whole and checked, then the same
 * multipart reader is wrapped as the AudioReader that the store pulls from. The routes with an id
 * share one prologue that parses it and resolves the services. Failures that come back as errors
 * go through response_error, while malformed input gets a fixed text of its own.
 */
#include "apps/api/recordings/http.h"
#include "apps/api/transcription/error.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>

#include "apps/api/http/answer.h"
#include "apps/api/http/error_response.h"
#include "apps/api/limits/errors.h"
#include "apps/api/recordings/disk_store.h"
#include "apps/api/recordings/multipart.h"
#include "apps/api/recordings/resume.h"
#include "base/fs/file.h"

namespace recordings::http {

using ::http::Request;
using ::http::Response;

namespace {

// The audio part of a multipart upload as the store reads it. Everything that goes wrong on the
// sender's side (no audio part, a part after it, a body that breaks off or stalls) is the same
// stalled-upload answer, so every failure reads as "timed out".
class MultipartAudio final : public AudioReader {
 public:
  explicit MultipartAudio(multipart::Reader& reader) : reader_(reader) {}

  // The store calls this until it returns 0. The first call steps to the audio part, the following
  // ones hand out its bytes, and 0 comes only once the multipart body is known to have ended
  // properly.
  std::expected<std::size_t, ReadError> read(std::span<char> into, base::Clock::Instant deadline) override {
    if (!started_) {
      auto part = reader_.next_part(deadline);
      // Three cases fail here: the body broke off, it closed without another part, or the part has
      // another name.
      if (!part || !*part || **part != "audio") return std::unexpected(ReadError::timed_out);
      started_ = true;
    }
    // Reads after the end keep answering 0 without touching the finished reader again.
    if (ended_) return 0;
    auto piece = reader_.read(into.size(), deadline);
    if (!piece) return std::unexpected(ReadError::timed_out);
    if (!piece->empty()) {
      std::memcpy(into.data(), piece->data(), piece->size());
      return piece->size();
    }
    // An empty piece marks the end of the part. The rest of the body is checked before 0 is
    // returned, so a further part or a missing close reaches the store as a read error and not as
    // a complete recording.
    auto next = reader_.next_part(deadline);
    if (!next || *next || !reader_.finish(deadline)) return std::unexpected(ReadError::timed_out);
    ended_ = true;
    return 0;
  }

 private:
  multipart::Reader& reader_;
  bool started_ = false;
  bool ended_ = false;
};

// The common start of the routes with {id}: the id is checked before the pipeline is fetched.
template <class F>
Response on_recording(const Request& request, const Fetch& fetch, F&& handle) {
  // A malformed id is therefore answered with 400 even while the services cannot be fetched.
  auto id = base::Uuid::parse(request.param("id"));
  if (!id) return ::http::invalid("Recording ID must be a UUID.");
  auto services = fetch();
  if (!services) return ::http::response_error(services.error());
  return handle(*id, *services);
}

Response download(disk::FileRecordingStore& store, const base::Uuid& id) {
  auto saved = store.audio(id);
  if (!saved) return ::http::response_error(saved.error());
  // Opened once and owned by the answer until its reader is done: a delete meanwhile removes the
  // name, not the bytes being sent. Ranges are not supported: the whole file is sent, in 4 KiB
  // chunks read as the reader asks, so a long recording never sits in memory.
  auto file = base::fs::File::open(saved->path, O_RDONLY);
  if (!file) return ::http::response_error(private_files::storage(file.error()));
  // The declared length is used for both the body and the length header, so the two agree.
  const std::uint64_t length = saved->metadata.byte_length;
  return ::http::stream_answer(200, saved->metadata.mime_type,
                               ::http::file_body(std::move(*file), length, saved->path), length);
}

}  // namespace

Response upload(Request& request, const Fetch& fetch) {
  auto boundary = multipart::boundary_of(request.headers.get("content-type"));
  if (!boundary) return ::http::invalid("Expected multipart metadata followed by an audio file.");
  auto services = fetch();
  if (!services) return ::http::response_error(services.error());
  auto& store = *services->store;

  multipart::Reader reader(*request.body, std::move(*boundary));
  // A deadline is taken anew for each read, so it bounds one wait and not the whole upload.
  auto first = reader.next_part(store.idle_deadline());
  if (!first) return ::http::response_error(limits::idle());
  if (!*first || **first != "metadata") return ::http::invalid("The first multipart field must be metadata.");
  std::string text;
  for (;;) {
    // Asks for one byte beyond the limit to tell a full part from an oversized one. With 16,384
    // bytes read it asks for 1 more: an empty piece means an exact fit, one byte makes 16,385 and
    // is refused. The requested size never reaches 0, because a text over the limit has already
    // returned.
    auto piece = reader.read(kMaxMetadata + 1 - text.size(), store.idle_deadline());
    if (!piece) return ::http::response_error(limits::idle());
    if (piece->empty()) break;
    text += *piece;
    if (text.size() > kMaxMetadata) return ::http::invalid("Metadata is malformed or exceeds 16 KiB.");
  }
  auto envelope = base::json::read<transcription::Envelope<transcription::RecordingMetadata>>(text);
  if (!envelope) return ::http::invalid("Expected version-one recording metadata.");
  const auto& metadata = envelope->data;
  // Comes before validate_metadata so that an oversized declaration is answered with 413, and
  // before any audio is read.
  if (metadata.byte_length > store.max_upload_bytes())
    return ::http::error_envelope_answer(
        413, transcription::failure(transcription::ErrorCode::invalid_request,
                         "Recording exceeds QUILLO_MAX_UPLOAD_BYTES; raise the server storage limit or upload a "
                         "smaller file.",
                         transcription::Retry::no));
  if (auto valid = store.validate_metadata(metadata); !valid) return ::http::response_error(valid.error());

  // MultipartAudio only refers to the local reader, so the store has to be done with it before
  // this function returns.
  auto saved = store.save(metadata, std::make_unique<MultipartAudio>(reader));
  if (!saved) return ::http::response_error(saved.error());
  auto answer = ::http::envelope_answer(*saved);
  answer.status = 201;
  return answer;
}

Response get(Request& request, const Fetch& fetch) {
  return on_recording(request, fetch, [](const base::Uuid& id, const Services& services) {
    auto recording = services.store->get(id);
    if (!recording) return ::http::response_error(recording.error());
    return ::http::envelope_answer(*recording);
  });
}

Response remove(Request& request, const Fetch& fetch) {
  return on_recording(request, fetch, [](const base::Uuid& id, const Services& services) {
    // Captures by reference, so the hook may call it only while the request is being handled.
    auto remove = [&]() { return services.store->remove(id); };
    // With a hook set, the hook decides whether the store's remove runs at all, and its error
    // becomes the answer. Without one the store is called directly.
    auto done = services.delete_recording ? services.delete_recording(id, remove) : remove();
    if (!done) return ::http::response_error(done.error());
    return Response{204, {}, {}};
  });
}

Response audio(Request& request, const Fetch& fetch) {
  return on_recording(request, fetch, [](const base::Uuid& id, const Services& services) {
    return download(*services.store, id);
  });
}

}  // namespace recordings::http

namespace recordings {

::http::Router routes(Fetch fetch, std::shared_ptr<limits::admission::Admission> admission) {
  using Handler = ::http::Response (*)(::http::Request&, const Fetch&);
  // The outer lambda borrows fetch, but each handler it returns owns a copy, because the router
  // outlives this function's parameter.
  auto bind = [&fetch](Handler handler) {
    return [handler, fetch](::http::Request& request) { return handler(request, fetch); };
  };
  ::http::Router router;
  router.route("POST", "/api/v1/recordings", bind(http::upload));
  router.route("POST", "/api/v1/recordings/{id}/upload", bind(resume::start));
  router.route("PATCH", "/api/v1/recordings/{id}/upload", bind(resume::chunk));
  router.route("POST", "/api/v1/recordings/{id}/upload/finish", bind(resume::finish));
  router.route("GET", "/api/v1/recordings/{id}", bind(http::get));
  router.route("DELETE", "/api/v1/recordings/{id}", bind(http::remove));
  router.route("GET", "/api/v1/recordings/{id}/audio", bind(http::audio));
  router.body_limit(std::nullopt);
  router.layer(limits::admission::layer(std::move(admission)));
  return router;
}


}  // namespace recordings
