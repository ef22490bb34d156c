#include "apps/desktop/ipc/relay.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <string>

#include "apps/desktop/ipc/security.h"
#include "base/fs/file.h"
#include "base/runtime/firewall.h"
#include "base/uuid.h"

namespace shell {
namespace {

using platform::shell::BodyStream;
using platform::shell::SchemeRequest;
using platform::shell::SchemeResponse;

// Native recordings are read from disk this many bytes at a time as the page pulls them.
constexpr std::size_t kAudioChunk = 65536;

SchemeResponse plain(int status, std::string body, platform::shell::HeaderList headers = {}) {
  return SchemeResponse{status, std::move(headers), std::move(body)};
}

bool visible_ascii(std::string_view text) {
  for (unsigned char c : text) {
    if (c != '\t' && (c < 32 || c > 126)) return false;
  }
  return true;
}

std::string_view header(const SchemeRequest& request, std::string_view name) {
  for (const auto& [key, value] : request.headers) {
    if (g_ascii_strcasecmp(key.c_str(), std::string(name).c_str()) == 0) return value;
  }
  return {};
}

bool has_header(const SchemeRequest& request, std::string_view name) {
  for (const auto& [key, value] : request.headers) {
    if (g_ascii_strcasecmp(key.c_str(), std::string(name).c_str()) == 0) return true;
  }
  return false;
}

bool from_own_document(const SchemeRequest& request) {
  if (!security::local_url(request.uri)) return false;
  if (!has_header(request, "origin")) return true;
  const auto origin = header(request, "origin");
  return !origin.empty() && visible_ascii(origin) && security::local_url(origin);
}

std::string url_query(std::string_view url) {
  auto q = url.find('?');
  if (q == std::string_view::npos) return {};
  auto rest = url.substr(q + 1);
  return std::string(rest.substr(0, rest.find('#')));
}

// The page's request body as the router reads it, pulled from the shell chunk by chunk. Deadlines
// are not kept: WebKit hands the body over from its own memory or files, never from the network.
// A body that breaks off is marked in `broke`, for the relay to refuse the request as the shell
// always has.
class PageBody final : public http::Body {
 public:
  PageBody(std::unique_ptr<BodyStream> source, std::shared_ptr<std::atomic<bool>> broke)
      : source_(std::move(source)), broke_(std::move(broke)) {}

  http::Pull next(base::Clock::Instant) override {
    if (error_) return std::unexpected(*error_);
    if (ended_) return http::Frame{};
    auto chunk = source_->read();
    if (!chunk) {
      broke_->store(true);
      error_ = http::BodyError{http::BodyError::Kind::read, std::move(chunk).error()};
      return std::unexpected(*error_);
    }
    if (chunk->empty()) {
      ended_ = true;
      return http::Frame{};
    }
    return http::Frame{http::Frame::Kind::data, std::move(*chunk), {}};
  }

 private:
  std::unique_ptr<BodyStream> source_;
  std::shared_ptr<std::atomic<bool>> broke_;
  std::optional<http::BodyError> error_;
  bool ended_ = false;
};

// A router's answer body as the page pulls it; trailers are dropped, as a page's fetch has no use
// for them.
class AnswerStream final : public BodyStream {
 public:
  explicit AnswerStream(std::unique_ptr<http::Body> body) : body_(std::move(body)) {}

  std::expected<std::string, std::string> read() override {
    for (;;) {
      auto pull = body_->next(http::kNoDeadline);
      if (!pull) return std::unexpected(std::move(pull).error().message);
      if (!*pull) continue;  // no deadline was given; a body that wakes early is asked again
      http::Frame& frame = **pull;
      if (frame.kind == http::Frame::Kind::end) return std::string();
      if (frame.kind == http::Frame::Kind::data && !frame.data.empty()) return std::move(frame.data);
    }
  }

 private:
  std::unique_ptr<http::Body> body_;
};

std::optional<std::uint64_t> announced_length(const http::Headers& headers) {
  const auto text = headers.get("content-length");
  std::uint64_t length = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return length;
}

struct Routed {
  SchemeResponse response;
  bool body_failed = false;  // the body is known to pass the limit; `response` has none
};

// Runs the request through the router. A body held in memory is passed on as it is; a streamed one
// is passed on as a stream, refused at once when its announced length passes the limit and broken
// off where it passes it otherwise. Nothing when the router threw.
std::optional<Routed> through_router(const RelayContext& context, http::Request request) {
  std::optional<Routed> result;
  base::runtime::guarded("relay", [&] {
    http::Response answer = context.router->handle(request);
    SchemeResponse out{answer.status, {}, {}};
    for (const auto& item : answer.headers.items()) out.headers.push_back(item);
    bool failed = false;
    if (!answer.stream) {
      failed = answer.body.size() > context.body_limit;
      if (!failed) out.body = std::move(answer.body);
    } else {
      out.length = announced_length(answer.headers);
      failed = out.length && *out.length > context.body_limit;
      if (failed) {
        out.length.reset();
      } else {
        out.stream = std::make_unique<AnswerStream>(http::limited_body(std::move(answer.stream), context.body_limit));
      }
    }
    result = Routed{std::move(out), failed};
  });
  return result;
}

// Part of an open file, `kAudioChunk` bytes at a time as the page pulls it. Owning the file keeps its
// bytes readable when the recording is deleted meanwhile; a file that turns out shorter breaks the
// answer off rather than ending it short.
class FileRange final : public BodyStream {
 public:
  FileRange(base::fs::File file, std::uint64_t first, std::uint64_t length)
      : file_(std::move(file)), at_(first), left_(length) {}

  std::expected<std::string, std::string> read() override {
    if (left_ == 0) return std::string();
    std::string chunk(static_cast<std::size_t>(std::min<std::uint64_t>(kAudioChunk, left_)), '\0');
    auto read = file_.read_at({reinterpret_cast<std::uint8_t*>(chunk.data()), chunk.size()}, at_);
    if (!read) return std::unexpected(read.error().describe());
    at_ += chunk.size();
    left_ -= chunk.size();
    return chunk;
  }

 private:
  base::fs::File file_;
  std::uint64_t at_;
  std::uint64_t left_;
};

// The byte range a Range header asks of `size` bytes: "bytes=FIRST-LAST", "bytes=FIRST-" or
// "bytes=-SUFFIX", LAST clamped to the end. Nothing for a header that is absent, malformed or asks
// for several ranges: the whole file is sent then, as HTTP allows. An empty optional inside means the
// range lies past the end (416).
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};
std::optional<std::optional<ByteRange>> byte_range(std::string_view value, std::uint64_t size) {
  constexpr std::string_view kUnit = "bytes=";
  if (!value.starts_with(kUnit)) return std::nullopt;
  value.remove_prefix(kUnit.size());
  const auto dash = value.find('-');
  if (dash == std::string_view::npos || value.find(',') != std::string_view::npos) return std::nullopt;
  auto number = [](std::string_view text) -> std::optional<std::uint64_t> {
    std::uint64_t n = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
  };
  const auto head = value.substr(0, dash);
  const auto tail = value.substr(dash + 1);
  if (head.empty()) {
    const auto suffix = number(tail);
    if (!suffix) return std::nullopt;
    if (*suffix == 0 || size == 0) return std::optional<ByteRange>();
    return std::optional<ByteRange>(ByteRange{size - std::min(*suffix, size), size - 1});
  }
  const auto first = number(head);
  if (!first) return std::nullopt;
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!tail.empty()) {
    const auto given = number(tail);
    if (!given || *given < *first) return std::nullopt;
    last = std::min(last, *given);
  }
  if (*first >= size) return std::optional<ByteRange>();
  return std::optional<ByteRange>(ByteRange{*first, last});
}

// audio.wav of a native recording as it is on disk now, read as the page pulls it; the part a Range
// header asks for (206), so that a page reading a long recording in parts holds the application to
// one part at a time. Nothing when it cannot be opened.
std::optional<SchemeResponse> native_audio(const storage::Store& store, const base::Uuid& id, std::string_view range) {
  const auto path = store.path(id) / "audio.wav";
  auto file = base::fs::File::open_for_read(path);
  if (!file) return std::nullopt;
  auto size = file->size();
  if (!size) return std::nullopt;
  const auto asked = byte_range(range, *size);
  if (asked && !*asked) {
    return plain(416, {}, {{"Content-Range", "bytes */" + std::to_string(*size)}, {"Cache-Control", "no-store"}});
  }
  const ByteRange part = asked ? **asked : ByteRange{0, *size - 1};
  const std::uint64_t length = *size == 0 ? 0 : part.last - part.first + 1;
  SchemeResponse answer{200, {{"Content-Type", "audio/wav"}, {"Cache-Control", "no-store"}}, {}};
  if (asked) {
    answer.status = 206;
    answer.headers.emplace_back("Content-Range", "bytes " + std::to_string(part.first) + "-" +
                                                     std::to_string(part.last) + "/" + std::to_string(*size));
  }
  answer.stream = std::make_unique<FileRange>(std::move(*file), part.first, length);
  answer.length = length;
  return answer;
}

SchemeResponse audio_answer(std::string bytes) {
  return plain(200, std::move(bytes), {{"Content-Type", "audio/wav"}, {"Cache-Control", "no-store"}});
}

}  // namespace

std::string url_path(std::string_view url) {
  const std::string owned(url);
  GUri* uri = g_uri_parse(owned.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) return {};
  std::string path = g_uri_get_path(uri);
  g_uri_unref(uri);
  return path;
}

void relay(const RelayContext& context, SchemeRequest& request, SchemeResponse& response) {
  const std::string path = url_path(request.uri);
  if (path.size() < 5 || !(path.starts_with("/api/") || path.starts_with("/native/"))) return;
  if (!from_own_document(request)) {
    response = plain(403, std::string(security::kUntrusted));
    return;
  }

  if (path.starts_with("/api/v1/")) {
    http::Request inner;
    inner.method = request.method;
    inner.path = path;
    inner.query = url_query(request.uri);
    for (const auto& [name, value] : request.headers) inner.headers.add(name, value);
    auto broke = std::make_shared<std::atomic<bool>>(false);
    if (request.body) inner.body = std::make_unique<PageBody>(std::move(request.body), broke);
    auto answer = through_router(context, std::move(inner));
    if (broke->load()) {
      // A body cut short is never answered as if it had been whole.
      response = plain(400, "The request body could not be read.", {{"content-type", "text/plain; charset=utf-8"}});
      return;
    }
    if (!answer || answer->body_failed) {
      response = plain(503, "Backend unavailable.");
      return;
    }
    response = std::move(answer->response);
    return;
  }

  constexpr std::string_view kPreview = "/native/preview-audio/";
  constexpr std::string_view kAudio = "/native/audio/";
  if (path.starts_with(kPreview)) {
    auto id = base::Uuid::parse(std::string_view(path).substr(kPreview.size()));
    if (!id) return;
    auto status = context.capture.status();
    if (status && status->active && status->id == *id) {
      if (auto wav = context.store.snapshot_audio(*id)) {
        response = audio_answer(std::move(*wav));
        return;
      }
    }
    response = plain(409, "Preview audio unavailable.", {{"Cache-Control", "no-store"}});
    return;
  }
  if (path.starts_with(kAudio)) {
    auto id = base::Uuid::parse(std::string_view(path).substr(kAudio.size()));
    if (!id) return;
    if (auto audio = native_audio(context.store, *id, header(request, "range"))) {
      response = std::move(*audio);
      return;
    }
    http::Request inner;
    inner.method = "GET";
    inner.path = "/api/v1/recordings/" + id->to_string() + "/audio";
    auto answer = through_router(context, std::move(inner));
    if (!answer) {
      response = plain(503, "Audio unavailable.");
      return;
    }
    // A body that failed leaves the router's status and headers with no body.
    response = std::move(answer->response);
  }
}

}  // namespace shell
