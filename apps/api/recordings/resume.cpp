/*
 * Turns the resumable upload requests into calls on the recording store and its results into
 * checkpoint envelopes or error answers. A client starts with the identity, sends chunks under the
 * session id it was given, then finishes; the handlers keep no state between requests, so progress
 * lives in the store's journal. Cheap checks of path, headers and body come before the pipeline is
 * fetched, so a request refused there does not open it. The helpers at the top build checkpoints,
 * compare identities and hash files.
 */
#include "apps/api/recordings/resume.h"
#include "apps/api/transcription/error.h"

#include "apps/api/http/answer.h"
#include "apps/api/http/json_body.h"
#include "apps/api/http/error_response.h"
#include "apps/api/limits/errors.h"
#include "apps/api/limits/limits.h"
#include "apps/api/private_files/private_files.h"
#include "apps/api/recordings/disk_store.h"
#include "base/fs/read.h"
#include "base/result.h"
#include "base/sha256.h"

namespace recordings::resume {

using transcription::ApiError;
using transcription::ErrorCode;
using transcription::Retry;

// The journal has no saved flag, so the caller states through `upload` whether the audio has been
// committed.
Checkpoint checkpoint_of(const Journal& journal, Upload upload) {
  return Checkpoint{journal.session_id, journal.offset, journal.expires_at_ms, upload == Upload::saved,
                    journal.identity.sha256};
}

bool same(const Identity& a, const Identity& b) { return base::json::to_value(a) == base::json::to_value(b); }

std::expected<std::string, ApiError> digest_file(const std::filesystem::path& path) {
  base::Sha256 hash;
  // A read error returns from here, so a digest of part of a file is never handed out.
  TRY(private_files::or_storage(base::fs::read_chunks(path, 65'536, [&](std::string_view piece) {
    hash.update(piece.data(), piece.size());
    return true;
  })));
  return hash.finish_hex();
}

std::uint64_t now(const base::Clock& clock) { return clock.unix_ms(); }

ApiError conflict() {
  return transcription::failure(ErrorCode::idempotency_conflict,
                     "Upload checkpoint changed or expired; reopen the saved-audio upload from byte zero.", Retry::yes);
}

namespace {

std::optional<base::Uuid> path_id(const ::http::Request& request) { return base::Uuid::parse(request.param("id")); }

// The framework's own refusal of a path segment that does not parse; only its status is fixed.
::http::Response path_refusal() { return ::http::plain_text(400, "Invalid URL: the recording id is not a UUID"); }

// Upper-case digits are refused, not folded: same() compares the digest as a JSON string, so "AB…"
// and "ab…" would count as different identities.
bool lower_hex_digest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A value that is not a UUID gives nothing, which chunk and finish answer with conflict(), telling
// the client to start again.
std::optional<base::Uuid> session_header(const ::http::Request& request) {
  return base::Uuid::parse(request.headers.get("upload-session"));
}

::http::Response answer(const transcription::Result<Checkpoint>& checkpoint) {
  if (!checkpoint) return ::http::response_error(checkpoint.error());
  return ::http::envelope_answer(*checkpoint);
}

ApiError chunk_size() {
  return transcription::failure(ErrorCode::invalid_request, "Upload chunks must contain 1 byte to 1 MiB.", Retry::no);
}

}  // namespace

::http::Response start(::http::Request& request, const Fetch& fetch) {
  auto id = path_id(request);
  if (!id) return path_refusal();
  auto envelope = ::http::read_envelope<Identity>(request);
  if (!envelope) return ::http::rejection_answer(envelope.error());
  const Identity& identity = envelope->data;
  // The id appears in both path and body; a mismatch is refused before the store can begin an
  // upload under the wrong one.
  if (identity.metadata.id != *id) return ::http::response_error(conflict());
  auto pipeline = fetch();
  if (!pipeline) return ::http::response_error(pipeline.error());
  auto& store = *pipeline->store;
  if (auto valid = store.validate_metadata(identity.metadata); !valid) return ::http::response_error(valid.error());
  if (!lower_hex_digest(identity.sha256))
    return ::http::invalid("Upload requires a lowercase SHA-256 source digest.");
  return answer(store.begin_upload(*id, identity));
}

::http::Response chunk(::http::Request& request, const Fetch& fetch) {
  auto id = path_id(request);
  if (!id) return path_refusal();
  auto session = session_header(request);
  if (!session) return ::http::response_error(conflict());
  // Digits with at most one leading "+": "-0", "0x10" and an empty value are refused.
  auto offset = limits::parse_count(request.headers.get("upload-offset"));
  if (!offset) return ::http::response_error(conflict());

  // The cap applies while the body is collected, so an oversized chunk is not held whole in
  // memory. A body of 1,048,577 bytes gets the chunk-size error; other body failures are answered
  // as idle.
  auto body = ::http::collect(*::http::limited_body(std::move(request.body), kMaxChunk));
  if (!body) {
    if (body.error().kind == ::http::BodyError::Kind::length_limit) return ::http::response_error(chunk_size());
    return ::http::response_error(limits::idle());
  }
  auto pipeline = fetch();
  if (!pipeline) return ::http::response_error(pipeline.error());
  // Checked after the fetch, so when the pipeline cannot open, an empty chunk gets that error
  // instead of the size error.
  if (body->empty()) return ::http::response_error(chunk_size());
  return answer(pipeline->store->upload_chunk(*id, *session, *offset, *body));
}

::http::Response finish(::http::Request& request, const Fetch& fetch) {
  auto id = path_id(request);
  if (!id) return path_refusal();
  auto session = session_header(request);
  if (!session) return ::http::response_error(conflict());
  auto pipeline = fetch();
  if (!pipeline) return ::http::response_error(pipeline.error());
  return answer(pipeline->store->finish_upload(*id, *session));
}

}  // namespace recordings::resume
