// Resumable uploads: what is being uploaded (the identity), how far it has come (the journal
// `upload.json` in the upload's folder), and what every resumable route answers (the checkpoint).
// The store side lives in FileRecordingStore (begin_upload, upload_journal, upload_chunk,
// finish_upload); the three route handlers are here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "apps/api/http/message.h"
#include "apps/api/recordings/services.h"
#include "apps/api/transcription/error.h"
#include "apps/api/transcription/recording.h"
#include "base/clock.h"
#include "base/json/codec.h"
#include "base/uuid.h"


namespace recordings::resume {

// A session may be used for seven days after it was created; it is never extended.
inline constexpr std::uint64_t kSessionLifetimeMs = 604'800'000;
// Head-room added to every storage reservation of the resumable routes.
inline constexpr std::uint64_t kReserveHeadroom = 32'768;
inline constexpr std::uint64_t kMaxChunk = 1'048'576;

struct Identity {
  transcription::RecordingMetadata metadata;
  std::string sha256;  // 64 lower-case hex digits of the complete audio
  friend bool operator==(const Identity&, const Identity&) = default;
};

struct Journal {
  Identity identity;
  base::Uuid session_id;
  std::uint64_t offset = 0;  // leading audio bytes that are durably written
  std::uint64_t expires_at_ms = 0;
};

struct Checkpoint {
  base::Uuid session_id;
  std::uint64_t offset = 0;
  std::uint64_t expires_at_ms = 0;
  bool saved = false;
  std::string sha256;
  friend bool operator==(const Checkpoint&, const Checkpoint&) = default;
};

// Whether the upload a checkpoint describes has been committed as saved audio.
enum class Upload : bool { open, saved };

Checkpoint checkpoint_of(const Journal& journal, Upload upload);

// Equal when both are equal as generic JSON values.
bool same(const Identity& a, const Identity& b);

// Lower-case hex SHA-256 of the whole file, read in 64 KiB pieces; the storage error when it cannot
// be opened or read. Blocks.
std::expected<std::string, transcription::ApiError> digest_file(const std::filesystem::path& path);

// Milliseconds since the Unix epoch on `clock`; 0 before the epoch.
std::uint64_t now(const base::Clock& clock);

// "idempotency_conflict", retryable: the client must begin again from byte zero.
transcription::ApiError conflict();

// The route handlers; each resolves the pipeline through `fetch` on every request.
::http::Response start(::http::Request& request, const Fetch& fetch);
::http::Response chunk(::http::Request& request, const Fetch& fetch);
::http::Response finish(::http::Request& request, const Fetch& fetch);

}  // namespace recordings::resume

namespace base::json {
template <>
struct Record<recordings::resume::Identity> {
  using T = recordings::resume::Identity;
  static constexpr std::string_view name = "Identity";
  static constexpr auto fields = std::make_tuple(field("metadata", &T::metadata), field("sha256", &T::sha256));
};
template <>
struct Record<recordings::resume::Journal> {
  using T = recordings::resume::Journal;
  static constexpr std::string_view name = "Journal";
  // Keys written by a later version are ignored; the identity inside stays strict.
  static constexpr bool skip_unknown = true;
  static constexpr auto fields =
      std::make_tuple(field("identity", &T::identity), field("session_id", &T::session_id),
                      field("offset", &T::offset), field("expires_at_ms", &T::expires_at_ms));
};
template <>
struct Record<recordings::resume::Checkpoint> {
  using T = recordings::resume::Checkpoint;
  static constexpr std::string_view name = "Checkpoint";
  static constexpr auto fields =
      std::make_tuple(field("session_id", &T::session_id), field("offset", &T::offset),
                      field("expires_at_ms", &T::expires_at_ms), field("saved", &T::saved),
                      field("sha256", &T::sha256));
};
}  // namespace base::json
