#include "apps/desktop/ipc/relay.h"

#include <glib.h>

#include "apps/desktop/ipc/security.h"
#include "base/runtime/firewall.h"
#include "base/uuid.h"

namespace shell {
namespace {

using platform::shell::SchemeRequest;
using platform::shell::SchemeResponse;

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

struct Routed {
  SchemeResponse response;
  bool body_failed = false;  // the body broke or passed the limit; `response` has none
};

// Runs the request through the router and collects the answer's body up to the limit; nothing
// when the router threw.
std::optional<Routed> through_router(const RelayContext& context, http::Request request) {
  std::optional<Routed> result;
  base::runtime::guarded("relay", [&] {
    http::Response answer = context.router->handle(request);
    auto body = http::limited_body(http::take_body(answer), context.body_limit);
    auto bytes = http::collect(*body);
    SchemeResponse out{answer.status, {}, {}};
    for (const auto& item : answer.headers.items()) out.headers.push_back(item);
    if (bytes) out.body = std::move(*bytes);
    result = Routed{std::move(out), !bytes.has_value()};
  });
  return result;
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

void relay(const RelayContext& context, const SchemeRequest& request, SchemeResponse& response) {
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
    inner.body = http::buffer_body(request.body);
    auto answer = through_router(context, std::move(inner));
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
    if (auto wav = context.store.audio(*id)) {
      response = audio_answer(std::move(*wav));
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
