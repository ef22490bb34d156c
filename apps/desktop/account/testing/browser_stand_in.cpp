/*
 * Carries one sign-in attempt from start to finish on the calling thread. The redirect's path and
 * query go to consume in place of a browser's callback, and the code it returns is exchanged
 * through the client.
 */
#include "apps/desktop/account/testing/browser_stand_in.h"

#include "apps/desktop/account/google/answers.h"
#include "apps/desktop/testing/oauth_stand_in/identity_stand_in.h"
#include "base/http/url.h"

namespace account_stand_in {

std::expected<account::google::SignedIn, account::ErrorKind> through_stand_in(
    const account::google::Client& client, const std::function<bool(const std::string&)>&, std::stop_token stop) {
  namespace google = account::google;
  auto b = google::begin(client.endpoints().authorization, client.config().client_id, 4711, client.clock());
  auto location = oauth_stand_in::authorization_redirect(b.url);
  if (!location) return std::unexpected(account::ErrorKind::unavailable);
  auto url = base::http::parse_url(*location);
  // The host carries the same port that begin was given, 4711; nothing here listens on it.
  auto code = google::consume(b.attempt, url->path + "?" + url->query.value_or(""), "127.0.0.1:4711",
                              client.clock().now());
  if (!code) return std::unexpected(code.error());
  return client.exchange_code(b.attempt, *code, stop);
}

}  // namespace account_stand_in
