/*
 * Stamps one constant table of headers onto a finished response, either directly or as a
 * middleware around the next handler.
 */
#include "apps/api/security_headers/apply.h"

namespace security_headers {

http::Response apply(http::Response response) {
  // The policy is a single string joined from adjacent literals, so a piece's trailing space
  // matters: without it `font-src` and `'self'` would fuse.
  static constexpr std::pair<std::string_view, std::string_view> kHeaders[] = {
      {"cache-control", "no-store"},
      {"x-content-type-options", "nosniff"},
      {"content-security-policy",
       "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; font-src "
       "'self'; media-src 'self' blob:; connect-src 'self' blob:; object-src 'none'; base-uri 'none'; "
       "form-action 'self'; frame-src 'self'; frame-ancestors 'self'"},
      {"x-frame-options", "SAMEORIGIN"},
      {"referrer-policy", "no-referrer"},
      {"permissions-policy", "microphone=(self), camera=(), geolocation=()"},
  };
  for (auto [name, value] : kHeaders) response.headers.set(name, std::string(value));
  return response;
}

http::Middleware layer() {
  // `next` runs first because the headers go onto the response it returns; a layer outside this
  // one could still change them.
  return [](http::Request& request, const http::Handler& next) { return apply(next(request)); };
}

}  // namespace security_headers
