/*
 * Answers a request path with a small HTML page built from its title, or with a plain-text 404.
 * Paths are compared exactly, so a query or another case does not match.
 */
#include "apps/desktop/shell/assets.h"

namespace shell::assets {
namespace {

// Inline styles are allowed, but scripts fall back to default-src 'self', so a page with an inline
// script would not run it.
constexpr std::string_view kPolicy =
    "default-src 'self'; connect-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
    "object-src 'none'; base-uri 'none'; frame-ancestors 'none'";

platform::shell::SchemeResponse page(std::string_view title) {
  std::string body = "<!doctype html><html><head><meta charset=\"utf-8\"><title>";
  body += title;
  body += "</title></head><body><p>";
  body += title;
  body += "</p></body></html>";
  return {200,
          {{"Content-Type", "text/html; charset=utf-8"}, {"Content-Security-Policy", std::string(kPolicy)}},
          std::move(body)};
}

}  // namespace

platform::shell::SchemeResponse serve(std::string_view path) {
  if (path.empty() || path == "/" || path == "/index.html") return page("Pellwick Ziduvid");
  if (path == "/desktop-tray.html") return page("Pellwick Ziduvid menu");
  if (path == "/desktop-overlay.html") return page("Pellwick Ziduvid panel");
  return {404, {{"Content-Type", "text/plain; charset=utf-8"}}, "Not found."};
}

}  // namespace shell::assets
