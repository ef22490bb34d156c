/*
 * Answers transcription, model-list and resumable-upload requests the way the chosen service
 * would, and notes protocol mistakes for a test to read afterwards. The constructor registers the
 * routes for one service. Transcriptions end in transcription(); Gemini recordings sent as files
 * pass through upload() first, whose finalize step stores a state and hash and adds a GET route
 * for the file. A later generateContent that names the file is checked against that stored state.
 * The test's calls and the request handlers share these members, so the upload, transcription and
 * file handlers hold mutex_ throughout, and the accessors return copies made under it.
 */
#include "apps/api/providers/cloud/stand_ins.h"

#include <charconv>

#include "base/base64.h"
#include "base/json/document.h"
#include "base/json/writer.h"
#include "base/sha256.h"

namespace providers::cloud::testing {

using base::testing::Reply;
using base::testing::ReceivedRequest;

namespace {

// base_url() and the registered routes both build on this prefix, so a client given base_url()
// reaches the handlers.
std::string_view path_prefix(StandIn::Service s) { return s == StandIn::Service::gemini ? "/v1beta" : "/v1"; }

// Returns the text after "name=" up to the next ';' or the end of the header:
// "multipart/form-data; boundary=abc; x=1" gives "abc" for boundary. When no ';' follows, find()
// returns npos and substr() takes the rest.
std::optional<std::string> param(std::string_view header, std::string_view name) {
  auto at = header.find(std::string(name) + "=");
  if (at == std::string_view::npos) return std::nullopt;
  auto value = header.substr(at + name.size() + 1);
  return std::string(value.substr(0, value.find(';')));
}

// Splits a multipart body (possibly cut at the server's keep limit) into its parts.
std::vector<Part> parse_multipart(const ReceivedRequest& r, std::string& problem) {
  std::vector<Part> parts;
  auto type = r.header("content-type").value_or("");
  if (!type.starts_with("multipart/form-data")) {
    problem = "content type is not multipart/form-data: " + type;
    return parts;
  }
  auto boundary = param(type, "boundary");
  if (!boundary) {
    problem = "multipart without boundary";
    return parts;
  }
  // In the body each boundary is written with two leading dashes, and the last one also has two
  // trailing dashes.
  const std::string delimiter = "--" + *boundary;
  const std::string_view body = r.body;
  std::size_t at = body.find(delimiter);
  while (at != std::string_view::npos) {
    std::size_t head_start = at + delimiter.size();
    // The closing delimiter, not the start of another part.
    if (body.substr(head_start, 2) == "--") break;
    head_start += 2;  // CRLF
    const auto head_end = body.find("\r\n\r\n", head_start);
    if (head_end == std::string_view::npos) break;
    const auto head = body.substr(head_start, head_end - head_start);
    Part part;
    auto disposition = head.substr(0, head.find("\r\n"));
    // The first match is taken, and filename=" also ends in this text, so name must come before
    // filename in the disposition. The 6 is the length of the searched text.
    if (auto n = disposition.find("name=\""); n != std::string_view::npos)
      part.name = std::string(disposition.substr(n + 6, disposition.find('"', n + 6) - n - 6));
    if (auto f = disposition.find("filename=\""); f != std::string_view::npos)
      part.filename = std::string(disposition.substr(f + 10, disposition.find('"', f + 10) - f - 10));
    // When this is the last header line there is no CRLF after it: find() gives npos, the count
    // becomes huge, and substr() stops at the end of the head.
    if (auto c = head.find("Content-Type: "); c != std::string_view::npos)
      part.content_type = std::string(head.substr(c + 14, head.find("\r\n", c) - c - 14));
    const auto content = head_end + 4;
    auto next = body.find("\r\n" + delimiter, content);
    if (next == std::string_view::npos) {
      // The kept body ended inside this part (a large file, which must then be the last part): its
      // size is the total less what precedes it and the closing delimiter.
      const auto closing = 2 + delimiter.size() + 4;
      // The closing bytes are CRLF, the delimiter, two dashes and CRLF. With a 10-byte delimiter
      // they make 16, so a body of 1,000 bytes whose content starts at 200 gives a part of 784.
      // The min() keeps the unsigned subtraction from wrapping when fewer bytes than that remain.
      part.size = r.body_size - content - std::min<std::uint64_t>(closing, r.body_size - content);
      parts.push_back(std::move(part));
      break;
    }
    part.size = next - content;
    // File parts report only their size; text parts also keep their value.
    if (part.filename.empty()) part.value = std::string(body.substr(content, next - content));
    parts.push_back(std::move(part));
    // Skips the CRLF before the delimiter, so the loop again starts with `at` on a delimiter.
    at = next + 2;
  }
  return parts;
}

}  // namespace

Reply StandIn::json(int status, std::string body) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = "application/json";
  return r;
}

// The handlers capture `this`, so the object must stay where it was built; the mutex member
// already rules out copying and moving. server_ is declared last, so it is built after the state
// the handlers use and destroyed before it.
StandIn::StandIn(Service service, std::string key, std::string transcript, std::size_t kept_body_bytes)
    : service_(service),
      key_(std::move(key)),
      transcript_(std::move(transcript)),
      server_(base::testing::ServerOptions{.tls = false, .kept_body_bytes = kept_body_bytes}) {
  const std::string prefix(path_prefix(service));
  auto handler = [this](const ReceivedRequest& r) { return transcription(r); };
  switch (service) {
    case Service::openai:
      server_.on("POST", prefix + "/audio/transcriptions", handler);
      break;
    case Service::xai:
      server_.on("POST", prefix + "/stt", handler);
      break;
    case Service::gemini:
      server_.on("POST", prefix + "/models/gemini-3.8-flash:generateContent", handler);
      server_.on("POST", "/upload" + prefix + "/files", [this](const ReceivedRequest& r) { return upload(r); });
      break;
  }
  // The model list the setup's key test reads: a wrong key is an answer here, not a departure.
  server_.on("GET", prefix + "/models", [this](const ReceivedRequest& r) {
    // Reads only members that stay unchanged after construction, so it takes no lock. It compares
    // the key itself because authorized() would record a problem.
    const bool keyed = service_ == Service::gemini ? r.header("x-goog-api-key") == key_
                                                   : r.header("authorization") == "Bearer " + key_;
    return keyed ? json(200, R"({"data":[]})") : json(401, R"({"error":{"message":"bad key"}})");
  });
}

// Takes no lock, so handlers that already hold the non-recursive mutex_ can call it to build and
// check file URIs.
std::string StandIn::base_url() const { return server_.base_url() + std::string(path_prefix(service_)); }

// Replies are used first in, first out, one for each transcription request with the right key.
void StandIn::queue(Reply reply) {
  std::lock_guard g(mutex_);
  queued_.push_back(std::move(reply));
}
std::vector<std::string> StandIn::problems() const {
  std::lock_guard g(mutex_);
  return problems_;
}
std::vector<Part> StandIn::last_parts() const {
  std::lock_guard g(mutex_);
  return last_parts_;
}
std::string StandIn::last_json() const {
  std::lock_guard g(mutex_);
  return last_json_;
}
std::string StandIn::last_audio_sha256() const {
  std::lock_guard g(mutex_);
  return last_audio_sha256_;
}
void StandIn::fail_chunks_from(int chunk) {
  std::lock_guard g(mutex_);
  fail_from_ = chunk;
}
// Changes files already stored as well as the default for later ones, so a test can finalize a
// file in one state and have the next GET report another.
void StandIn::set_file_state(std::string state) {
  std::lock_guard g(mutex_);
  file_state_ = std::move(state);
  for (auto& [name, file_state] : file_states_) file_state = file_state_;
}
// Read at finalize, so it must be set before that request; the GET record does not carry it.
void StandIn::set_file_sha256(std::optional<std::string> base64) {
  std::lock_guard g(mutex_);
  file_sha256_base64_ = std::move(base64);
}
// Looks up with find(), so a command not seen yet gives 0 without adding an entry.
int StandIn::count(const std::string& what) const {
  std::lock_guard g(mutex_);
  auto it = counts_.find(what);
  return it == counts_.end() ? 0 : it->second;
}
// Includes chunks answered with 503, so a chunk that is sent again shows its offset twice.
std::vector<std::uint64_t> StandIn::chunk_offsets() const {
  std::lock_guard g(mutex_);
  return offsets_;
}

// Does not lock: the caller must already hold mutex_.
void StandIn::problem(std::string text) { problems_.push_back(std::move(text)); }

// The Gemini key must come in its own header with no authorization header beside it; the other
// services take a bearer token. A failure is recorded as a problem as well as returned. Needs
// mutex_ held, since it calls problem().
bool StandIn::authorized(const ReceivedRequest& r) {
  if (service_ == Service::gemini) {
    if (r.header("x-goog-api-key") == key_ && !r.header("authorization")) return true;
  } else if (r.header("authorization") == "Bearer " + key_) {
    return true;
  }
  problem(r.method + " " + r.path + ": missing or wrong credential header");
  return false;
}

// Only a wrong key changes the answer. Other departures are recorded and the request is still
// answered, so a test has to look at problems() as well as at the transcript.
Reply StandIn::transcription(const ReceivedRequest& r) {
  std::lock_guard g(mutex_);
  if (!authorized(r)) return json(401, R"({"error":{"message":"bad key"}})");
  if (r.header("content-length") != std::to_string(r.body_size)) problem("content-length differs from the body");
  if (service_ == Service::gemini) {
    if (r.header("content-type") != "application/json") problem("generateContent without JSON content type");
    // A body cut at the keep limit would not parse, so its content is checked only when all of it
    // was kept; last_json_ and the audio hash then stay as they were.
    if (r.body.size() == r.body_size) {
      auto value = base::json::parse_value(r.body);
      if (!value) {
        problem("generateContent body is not JSON");
      } else {
        // Parsing and writing the value again gives its one canonical text, so a byte comparison
        // shows stray spaces or another key order.
        if (base::json::dump(*value) != r.body) problem("generateContent body is not compact with sorted keys");
        last_json_ = r.body;
        // The audio is expected as the second part of the first content entry.
        const auto& audio = (*value)["contents"][0]["parts"][1];
        if (audio.contains("inlineData")) {
          auto bytes = base::base64_decode(audio["inlineData"]["data"].get<std::string>());
          if (!bytes) problem("inline audio is not base64");
          else last_audio_sha256_ = base::sha256_hex(*bytes);
        } else if (audio.contains("fileData")) {
          const auto uri = audio["fileData"]["fileUri"].get<std::string>();
          const auto name = uri.substr(base_url().size() + 1);
          auto state = file_states_.find(name);
          // The file must have been finalized here and be ACTIVE at this moment, so a client that
          // does not wait for a processing file is noticed.
          if (!uri.starts_with(base_url() + "/") || state == file_states_.end() || state->second != "ACTIVE")
            problem("generateContent names an unknown or unusable file: " + uri);
          else last_audio_sha256_ = file_sha256_[name];
        } else {
          problem("generateContent without audio");
        }
      }
    }
  } else {
    std::string trouble;
    last_parts_ = parse_multipart(r, trouble);
    if (!trouble.empty()) problem(trouble);
  }
  // Comes after the checks, so a request that gets a scripted error is still examined and still
  // updates what the last_ accessors return.
  if (!queued_.empty()) {
    auto reply = std::move(queued_.front());
    queued_.pop_front();
    return reply;
  }
  if (service_ == Service::gemini) {
    // The transcript ends up at candidates[0].content.parts[0].text.
    base::json::Value answer = {{"candidates",
                                 {{{"finishReason", "STOP"},
                                   {"content", {{"parts", {{{"text", transcript_}}}}, {"role", "model"}}}}}}};
    return json(200, answer.dump());
  }
  base::json::Value answer = {{"text", transcript_}};
  return json(200, answer.dump());
}

// One handler serves the whole protocol, chosen by the command header: start creates a session and
// returns its URL, upload and query work on that session, and finalize turns it into a stored
// file.
Reply StandIn::upload(const ReceivedRequest& r) {
  std::lock_guard g(mutex_);
  if (!authorized(r)) return json(401, "{}");
  const auto command = r.header("x-goog-upload-command").value_or("");
  // Counted before the command is looked at, so requests that end in 404 or 503 count too; those
  // with a wrong key do not.
  ++counts_[command];
  const std::string session_base = server_.base_url() + "/upload" + std::string(path_prefix(service_)) + "/files";
  if (command == "start") {
    if (r.header("x-goog-upload-protocol") != "resumable") problem("start without the resumable protocol");
    auto value = base::json::parse_value(r.body);
    if (!value || base::json::dump(*value) != r.body) problem("start body is not compact sorted JSON");
    Session s;
    const auto length_text = r.header("x-goog-upload-header-content-length").value_or("");
    // A missing or malformed length leaves it at 0, and finalize then reports a problem if any
    // bytes arrived.
    std::from_chars(length_text.data(), length_text.data() + length_text.size(), s.length);
    if (!r.header("x-goog-upload-header-content-type")) problem("start without the content type");
    s.name = value ? (*value)["file"]["name"].get<std::string>() : "files/unnamed";
    // Shared, so the session copied into the map goes on with the same running hash.
    s.hash = std::make_shared<base::Sha256>();
    const auto id = std::to_string(++next_session_);
    sessions_[id] = s;
    Reply reply = json(200, "");
    reply.headers = {{"X-Goog-Upload-URL", session_base + "?upload_id=" + id}, {"X-Goog-Upload-Status", "active"}};
    return reply;
  }
  const auto id_at = r.target.find("upload_id=");
  // Takes everything after "upload_id=", so it must be the last query parameter, as it is in the
  // URL that start returns.
  auto session = id_at == std::string::npos ? sessions_.end() : sessions_.find(r.target.substr(id_at + 10));
  if (session == sessions_.end()) return json(404, R"({"error":{"message":"no such session"}})");
  auto& s = session->second;
  // Reads s.received when called, so a chunk must be added before its status is built.
  auto status = [&](const char* state) {
    Reply reply = json(200, "");
    reply.headers = {{"X-Goog-Upload-Status", state}, {"X-Goog-Upload-Size-Received", std::to_string(s.received)}};
    return reply;
  };
  // A session is final once finalize has stored a state under its file name; having all the bytes
  // is not enough.
  if (command == "query") return status(file_states_.contains(s.name) ? "final" : "active");
  if (command == "upload") {
    const auto offset_text = r.header("x-goog-upload-offset").value_or("");
    std::uint64_t offset = 0;
    std::from_chars(offset_text.data(), offset_text.data() + offset_text.size(), offset);
    // After one chunk of 8,388,608 bytes the next must start at 8,388,608. A wrong offset is
    // recorded, but the chunk is still taken.
    if (offset != s.received) problem("chunk at " + offset_text + " but the server holds " + std::to_string(s.received));
    // Worked out before received moves on. For 20,000,000 bytes the chunks are 8,388,608,
    // 8,388,608 and 3,222,784, and only the third may be short.
    const bool last = s.received + r.body_size == s.length;
    if (r.body_size != 8'388'608 && !last) problem("a chunk other than the last is not 8 MiB");
    offsets_.push_back(offset);
    // Chunks are counted only while a failure is set. On a fresh object, 1 lets chunk 0 through,
    // fails the next and then clears itself. The failed chunk leaves the hash and received
    // untouched, so a query still reports the old offset and the client must send it again.
    if (fail_from_ >= 0 && chunks_seen_++ >= fail_from_) {
      fail_from_ = -1;
      return json(503, R"({"error":{"message":"cut"}})");
    }
    // The hash covers only the kept bytes while received counts all of them, so the hash is that
    // of the file only if the keep limit is at least one chunk.
    s.hash->update(r.body);
    s.received += r.body_size;
    return status("active");
  }
  if (command == "finalize") {
    if (s.received != s.length) problem("finalize before every byte arrived");
    file_states_[s.name] = file_state_;
    file_sha256_[s.name] = s.hash->finish_hex();
    const auto name = s.name;
    base::json::Value file = {{"name", name}, {"uri", base_url() + "/" + name}, {"state", file_state_}};
    if (file_sha256_base64_) file["sha256Hash"] = *file_sha256_base64_;
    // The route outlives this request, so it captures its own copy of the name. It looks up the
    // state on each GET, which lets set_file_state() take effect between polls, and locks for
    // itself because it runs as a separate request.
    server_.on("GET", std::string(path_prefix(service_)) + "/" + name, [this, name](const ReceivedRequest& get) {
      std::lock_guard lock(mutex_);
      ++counts_["get"];
      if (!authorized(get)) return json(401, "{}");
      base::json::Value record = {{"name", name}, {"uri", base_url() + "/" + name}, {"state", file_states_[name]}};
      return json(200, record.dump());
    });
    base::json::Value answer = {{"file", file}};
    return json(200, answer.dump());
  }
  // Reached only with a valid session; without one, an unknown command has already been answered
  // with 404.
  problem("unknown upload command " + command);
  return json(400, "{}");
}

}  // namespace providers::cloud::testing
