// Gemini's file store: the resumable upload with its checkpoint, the in-memory file cache and the
// URL rules of CloudProvider (see cloud_provider.h).
#include <charconv>

#include "apps/api/private_files/private_files.h"
#include "apps/api/providers/cloud/cloud_provider.h"
#include "apps/api/providers/cloud/errors.h"
#include "apps/api/providers/cloud/resume.h"
#include "base/base64.h"
#include "base/json/writer.h"
#include "base/result.h"
#include "base/sha256.h"
#include "base/uuid.h"

namespace providers::cloud {

using base::json::Value;
using transcription::ErrorCode;
using transcription::Retry;

// Wall-clock milliseconds, for the expiry that is written to the checkpoint and compared again by
// a later attempt. The in-memory cache measures age with the clock's instants instead.
std::uint64_t resume::now(const base::Clock& clock) { return clock.unix_ms(); }

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(500);
// 47 hours, counted from the instant stored with an entry and not from its last use.
constexpr auto kCacheLifetime = std::chrono::seconds(169'200);
constexpr std::size_t kCacheEntries = 8;

// Retryable, unlike many failures here: the audio is still saved and another attempt may upload it
// with success.
transcription::ApiError not_prepared() {
  return error(ErrorCode::provider_failed, "Provider could not prepare saved audio.", Retry::yes);
}

// The pieces of an absolute URL that decide its origin and its safety.
struct Url {
  std::string scheme;
  std::string host;
  int port = 0;
  bool userinfo = false;
  bool fragment = false;
  std::string path;  // after the authority: path and query
};

std::optional<Url> parse_url(std::string_view text) {
  Url u;
  const auto colon = text.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  for (char c : text.substr(0, colon)) u.scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (u.scheme != "http" && u.scheme != "https") return std::nullopt;
  auto rest = text.substr(colon + 3);
  // The fragment goes first, so that an "@", "/" or ":" behind the "#" cannot be taken for part of
  // the authority.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    u.fragment = true;
    rest = rest.substr(0, hash);
  }
  const auto end = rest.find_first_of("/?");
  auto authority = rest.substr(0, end);
  u.path = end == std::string_view::npos ? "/" : std::string(rest.substr(end));
  // The last "@" ends the user info, so for "a@b@host" the host is "host".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    u.userinfo = true;
    authority = authority.substr(at + 1);
  }
  std::string_view host = authority, port;
  // The colons inside a bracketed IPv6 address are not port separators: "[::1]:8080" gives host
  // "[::1]" and port 8080, and after the "]" nothing but a ":" may follow.
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return std::nullopt;
      port = authority.substr(close + 2);
    }
  } else if (auto c = authority.rfind(':'); c != std::string_view::npos) {
    host = authority.substr(0, c);
    port = authority.substr(c + 1);
  }
  if (host.empty()) return std::nullopt;
  for (char c : host) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return std::nullopt;
    u.host.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  u.port = u.scheme == "https" ? 443 : 80;
  if (!port.empty()) {
    int p = 0;
    // The digits must run to the end of the text, so "80x" is refused, as are 0 and 65536. An
    // empty port, as in "h:", keeps the default.
    auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), p);
    if (ec != std::errc() || ptr != port.data() + port.size() || p < 1 || p > 65535) return std::nullopt;
    u.port = p;
  }
  // The whole text is tested, path and fragment included, because upload_url hands the original
  // string on rather than the parsed pieces.
  for (char c : text)
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) return std::nullopt;
  return u;
}

bool visible_ascii(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

// Cuts a record down to the three members that the cache and the checkpoint keep. A member that is
// absent becomes null, so a record that is no object yields three nulls, which fail the later
// has_string test.
Value reduced(const Value& record) {
  Value out = Value::object();
  for (const char* key : {"name", "state", "uri"}) {
    auto it = record.is_object() ? record.find(key) : record.end();
    out[key] = it == record.end() ? Value(nullptr) : *it;
  }
  return out;
}

// Gives "" both for a missing member and for one that is not a string. Where that differs from a
// real empty string, callers ask has_string first.
std::string string_member(const Value& record, const char* key) {
  if (!record.is_object()) return {};
  auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool has_string(const Value& record, const char* key) {
  if (!record.is_object()) return false;
  auto it = record.find(key);
  return it != record.end() && it->is_string();
}

}  // namespace

// Accepts "files/" and at least one letter, digit, "_" or "-". With "/", "." and "?" refused, a
// name from an answer or a checkpoint cannot lead to another path under the base URL.
Result<std::string> CloudProvider::file_url(std::string_view name) const {
  constexpr std::string_view prefix = "files/";
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return std::unexpected(invalid_response());
  for (char c : name.substr(prefix.size()))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return std::unexpected(invalid_response());
  return base_ + "/" + std::string(name);
}

// The credential is sent to this address, so scheme, host and port must equal those of the
// configured base. Path and query are free, as they identify the session, and the location is
// returned unchanged.
Result<std::string> CloudProvider::upload_url(std::string_view location) const {
  if (location.size() > 8'192) return std::unexpected(invalid_response());
  auto url = parse_url(location);
  auto base = parse_url(base_);
  if (!url || !base || url->userinfo || url->fragment || url->scheme != base->scheme || url->host != base->host ||
      url->port != base->port)
    return std::unexpected(invalid_response());
  return std::string(location);
}

void CloudProvider::cache_file(const Digest& key, base::Clock::Instant instant, const Value& record) {
  const auto now = clock_->now();
  std::lock_guard g(file_cache_mutex_);
  // Expired entries leave before the count is taken, so a live one is not evicted while a dead one
  // holds a place.
  std::erase_if(file_cache_, [&](const auto& entry) { return now - entry.second.first >= kCacheLifetime; });
  // Replacing a key that is already there needs no room, so the eviction is skipped for it.
  if (file_cache_.size() >= kCacheEntries && !file_cache_.contains(key)) {
    auto oldest = std::min_element(file_cache_.begin(), file_cache_.end(),
                                   [](const auto& a, const auto& b) { return a.second.first < b.second.first; });
    file_cache_.erase(oldest);
  }
  file_cache_[key] = {instant, reduced(record)};
}

// Takes a record from the cache or from resumable_file, checks that it names a file under our base
// URL, polls until it leaves PROCESSING and returns it once ACTIVE. The caller thus gets a file
// that is ready for use, or an error.
Result<Value> CloudProvider::gemini_file(upload::Upload& up, const std::string& credential, const Deadline& deadline) {
  // One file step per recording at a time: a second attempt waits and then finds the first's file.
  std::shared_ptr<base::sync::Gate> gate;
  {
    std::lock_guard g(upload_locks_mutex_);
    // The map holds weak pointers, so a gate lives as long as some attempt owns it, and the
    // entries of finished attempts are swept out here.
    std::erase_if(upload_locks_, [](const auto& entry) { return entry.second.expired(); });
    auto& slot = upload_locks_[up.checkpoint_path()];
    gate = slot.lock();
    if (!gate) {
      gate = std::make_shared<base::sync::Gate>();
      slot = gate;
    }
  }
  // Waiting ends at the deadline or when the stop is requested, and either is reported as a
  // time-out. The gate is declared before the hold, so it outlives it.
  auto hold = gate->enter_until(*clock_, deadline.at, deadline.stop);
  if (!hold) return std::unexpected(transport_error(Transport::timed_out));

  const auto key = TRY(up.digest(credential));
  // A file reused from the cache or the checkpoint that turns out unusable is dropped and the audio
  // uploaded again, once, in this same attempt.
  for (bool fresh = false;; fresh = true) {
    // The entry is copied under the mutex, so the requests below run without blocking other
    // recordings.
    std::optional<std::pair<base::Clock::Instant, Value>> cached;
    if (!fresh) {
      std::lock_guard g(file_cache_mutex_);
      if (auto it = file_cache_.find(key); it != file_cache_.end() && clock_->now() - it->second.first < kCacheLifetime)
        cached = it->second;
    }
    Value record;
    base::Clock::Instant instant = clock_->now();
    bool reused = false;
    if (cached) {
      if (!has_string(cached->second, "name")) return std::unexpected(invalid_response());
      auto url = TRY(file_url(string_member(cached->second, "name")));
      // A cached entry shows that a file existed, not that it still does, so its current state is
      // fetched before use.
      auto answer = TRY(send(request("GET", url, credential), deadline));
      if (answer.head.status == 404) {
        std::lock_guard g(file_cache_mutex_);
        file_cache_.erase(key);
        // Clearing the copy sends this same pass on to resumable_file.
        cached.reset();
      } else {
        record = TRY(response_json(answer, resume::now(*clock_)));
        // The original instant is carried along, so storing the entry again does not extend its
        // life.
        instant = cached->first;
        reused = true;
      }
    }
    if (!cached) {
      auto obtained = TRY(resumable_file(key, up, credential, deadline));
      record = std::move(obtained.first);
      reused = obtained.second;
    }

    if (!has_string(record, "name")) return std::unexpected(invalid_response());
    const auto name = string_member(record, "name");
    const auto url = TRY(file_url(name));
    // The uri must be exactly the one built from the base and the name; the returned record
    // therefore cannot point to a file elsewhere.
    if (!has_string(record, "uri") || string_member(record, "uri") != url) return std::unexpected(invalid_response());
    auto state = string_member(record, "state");
    // Stored while still processing, so that an attempt which times out in the poll below leaves
    // the file for the next one to find instead of uploading again.
    if (state == "ACTIVE" || state == "PROCESSING") cache_file(key, instant, record);

    while (string_member(record, "state") == "PROCESSING") {
      // The sleep is cut at the deadline: with 200 ms left it lasts 200 ms, not 500, and the
      // second test then ends the attempt without another request.
      if (!clock_->sleep_until(std::min(deadline.at, clock_->now() + kPollInterval), deadline.stop) ||
          clock_->now() >= deadline.at)
        return std::unexpected(transport_error(Transport::timed_out));
      record = TRY(send_json(request("GET", url, credential), deadline));
    }
    // Name and uri are compared again, because a poll replaces the whole record.
    if (string_member(record, "state") == "ACTIVE" && string_member(record, "name") == name &&
        string_member(record, "uri") == url) {
      // The hash is optional in the answer. When present it must decode to 32 bytes equal to the
      // local hash, and a missing local hash counts as a mismatch.
      if (has_string(record, "sha256Hash")) {
        auto decoded = base::base64_decode(string_member(record, "sha256Hash"));
        if (!decoded || decoded->size() != 32 || !up.sha256() ||
            std::memcmp(decoded->data(), up.sha256()->data(), 32) != 0)
          return std::unexpected(invalid_response());
      }
      cache_file(key, instant, record);
      return record;
    }
    {
      std::lock_guard g(file_cache_mutex_);
      file_cache_.erase(key);
    }
    // A file that ended in any other state (FAILED...) is of no use: the checkpoint stops naming
    // it, so neither this attempt nor a later one fetches the same failed file until it expires.
    if (auto checkpoint = private_files::read_json<resume::Checkpoint>(up.checkpoint_path());
        checkpoint && checkpoint->expires_at_ms != 0) {
      // Zero is never later than the current time, so resumable_file ignores this checkpoint and
      // starts a new upload.
      checkpoint->expires_at_ms = 0;
      TRY(private_files::write_json(up.checkpoint_path(), *checkpoint));
    }
    // A second pass is made only for a reused file. If a cached file is FAILED, the audio is
    // uploaded anew with fresh set; if that file fails too, the loop ends here.
    if (!reused || fresh) return std::unexpected(not_prepared());
  }
}

// Returns the record and whether the file was already finished before this call. It fetches a
// finished file, continues an open session or starts a new one; in the last two cases the flag is
// false, since the file was completed here.
Result<std::pair<Value, bool>> CloudProvider::resumable_file(const Digest& key, upload::Upload& up,
                                                             const std::string& credential, const Deadline& deadline) {
  // Ties the checkpoint to the digest, the base URL and a version tag. When one of them changes,
  // the stored binding no longer matches and the checkpoint is passed over.
  base::Sha256 binding_hash;
  binding_hash.update(key.data(), key.size());
  binding_hash.update(base_);
  binding_hash.update("gemini-files-v1");
  const auto binding = binding_hash.finish_hex();

  std::optional<resume::Checkpoint> checkpoint;
  // A checkpoint that is absent, unreadable, bound to something else or expired is no failure; the
  // upload simply starts from the beginning.
  if (auto read = base::fs::read_file(up.checkpoint_path())) {
    if (auto parsed = base::json::read<resume::Checkpoint>(*read);
        parsed && parsed->binding == binding && parsed->expires_at_ms > resume::now(*clock_))
      checkpoint = std::move(*parsed);
  }

  std::uint64_t offset = 0;
  std::string location;
  bool resumed = false;
  if (checkpoint) {
    // The stored location is checked again as if it came from the service, since the credential is
    // about to be sent to it.
    location = TRY(upload_url(checkpoint->location));
    const auto url = TRY(file_url(checkpoint->name));
    if (checkpoint->file && !checkpoint->file->is_null()) {
      auto answer = TRY(send(request("GET", url, credential), deadline));
      // A 404 falls through with resumed still false, so a new session is started below.
      if (answer.head.status != 404) return std::make_pair(TRY(response_json(answer, resume::now(*clock_))), true);
    } else {
      // Asks the service how much it holds. The checkpoint records no offset, so this answer is
      // what decides where to continue.
      auto query = request("POST", location, credential);
      query.headers.push_back({"X-Goog-Upload-Command", "query", false});
      query.body = base::http::memory_body("");
      auto answer = TRY(send(std::move(query), deadline));
      const auto status = answer.head.headers.find("x-goog-upload-status");
      const int code = answer.head.status;
      if (code == 404 || code == 410 || (status && *status == "cancelled")) {
        // The server forgot the session: start anew.
      } else if (code < 200 || code > 299) {
        return std::unexpected(response_json(answer, resume::now(*clock_)).error());
      } else {
        auto received_text = answer.head.headers.find("x-goog-upload-size-received");
        if (!received_text || !visible_ascii(*received_text)) return std::unexpected(invalid_response());
        std::string_view digits = *received_text;
        // from_chars takes no plus sign, so one is removed first: "+1024" reads as 1024. A count
        // above the recording's length is refused, as the offset would lie past its end.
        if (digits.starts_with('+')) digits.remove_prefix(1);
        std::uint64_t received = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), received);
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || received > up.len())
          return std::unexpected(invalid_response());
        // The upload was finalized but the checkpoint did not record it. The file is fetched by
        // the stored name and written down, so the next attempt can take the shorter way above.
        if (status && *status == "final") {
          auto record = TRY(send_json(request("GET", url, credential), deadline));
          checkpoint->file = reduced(record);
          TRY(private_files::write_json(up.checkpoint_path(), *checkpoint));
          return std::make_pair(std::move(record), true);
        }
        if (!status || *status != "active") return std::unexpected(invalid_response());
        offset = received;
        resumed = true;
      }
    }
  }

  if (!resumed) {
    auto base = parse_url(base_);
    if (!base) return std::unexpected(invalid_response());
    std::string path = base->path.substr(0, base->path.find('?'));
    while (!path.empty() && path.back() == '/') path.pop_back();
    // The search starts behind "://", so its slashes are skipped. When no slash follows, npos
    // makes substr keep the whole base.
    const auto origin_end = base_.find('/', base_.find("://") + 3);
    const std::string start_url = base_.substr(0, origin_end) + "/upload" + path + "/files";
    // The name is chosen here, before the service answers, so the checkpoint can name the file
    // while its upload is still open.
    auto id = base::Uuid::v4().to_string();
    std::erase(id, '-');
    const std::string name = "files/quillo-" + id;
    Value file = Value::object();
    file["display_name"] = "Quillo dictation";
    file["name"] = name;
    Value body = Value::object();
    body["file"] = std::move(file);
    auto start = request("POST", start_url, credential);
    start.headers.push_back({"X-Goog-Upload-Protocol", "resumable", false});
    start.headers.push_back({"X-Goog-Upload-Command", "start", false});
    start.headers.push_back({"X-Goog-Upload-Header-Content-Length", std::to_string(up.len()), false});
    start.headers.push_back({"X-Goog-Upload-Header-Content-Type", up.mime(), false});
    start.headers.push_back({"content-type", "application/json", false});
    start.body = base::http::memory_body(base::json::dump(body));
    auto answer = TRY(send(std::move(start), deadline));
    if (answer.head.status < 200 || answer.head.status > 299)
      return std::unexpected(response_json(answer, resume::now(*clock_)).error());
    auto session = answer.head.headers.find("x-goog-upload-url");
    if (!session || !visible_ascii(*session)) return std::unexpected(invalid_response());
    location = TRY(upload_url(*session));
    // Written before the first chunk, so an upload that breaks off can be continued. The empty
    // file member marks it as unfinished.
    checkpoint = resume::Checkpoint{binding, location, name, resume::now(*clock_) + kCheckpointLifetimeMs, std::nullopt};
    TRY(private_files::write_json(up.checkpoint_path(), *checkpoint));
  }

  // The offset moves on only after the service has accepted a chunk and still reports the session
  // as active. When a resumed session already holds all bytes, the loop is skipped and the upload
  // is just finalized.
  while (offset < up.len()) {
    const auto n = std::min<std::uint64_t>(up.len() - offset, kChunkBytes);
    auto bytes = TRY(up.range(offset, n));
    auto chunk = request("POST", location, credential);
    chunk.headers.push_back({"X-Goog-Upload-Offset", std::to_string(offset), false});
    chunk.headers.push_back({"X-Goog-Upload-Command", "upload", false});
    chunk.body = base::http::memory_body(std::move(bytes));
    auto answer = TRY(send(std::move(chunk), deadline));
    if (answer.head.status < 200 || answer.head.status > 299)
      return std::unexpected(response_json(answer, resume::now(*clock_)).error());
    auto status = answer.head.headers.find("x-goog-upload-status");
    if (!status || *status != "active") return std::unexpected(invalid_response());
    offset += n;
  }

  // The digest is computed again after the last read. If it differs, the recording changed during
  // the upload, and finalizing would create a file that does not belong to the key.
  if (TRY(up.digest(credential)) != key) return std::unexpected(storage_error());
  auto finalize = request("POST", location, credential);
  finalize.headers.push_back({"X-Goog-Upload-Offset", std::to_string(offset), false});
  finalize.headers.push_back({"X-Goog-Upload-Command", "finalize", false});
  finalize.body = base::http::memory_body("");
  auto answer = TRY(send_json(std::move(finalize), deadline));
  if (!answer.is_object() || !answer.contains("file")) return std::unexpected(invalid_response());
  auto file = answer["file"];
  if (!has_string(file, "name")) return std::unexpected(invalid_response());
  const auto url = TRY(file_url(string_member(file, "name")));
  if (!has_string(file, "uri") || string_member(file, "uri") != url) return std::unexpected(invalid_response());
  // From here on the name given in the service's answer counts, in place of the one proposed at
  // the start.
  checkpoint->name = string_member(file, "name");
  checkpoint->file = reduced(file);
  TRY(private_files::write_json(up.checkpoint_path(), *checkpoint));
  return std::make_pair(std::move(file), false);
}

}  // namespace providers::cloud
