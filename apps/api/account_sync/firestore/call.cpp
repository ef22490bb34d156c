// The single request path and the account read.
#include <algorithm>

#include "apps/api/account_sync/firestore/firestore.h"
#include "base/http/body.h"
#include "base/http/url.h"

namespace account_sync::firestore {

using sync::RemoteError;

namespace {

// Collects the body within the cap, and runs the guard once the head is in.
class CappedSink final : public base::http::AnswerSink {
 public:
  // Keeps a reference to the guard, not a copy, so the sink must not outlive the Firestore object.
  // It lives only inside one call().
  explicit CappedSink(const Firestore::Guard& guard) : guard_(guard) {}

  std::expected<base::http::Flow, std::string> begin(const base::http::Head&) override {
    // An empty guard counts as passed. The flag is set because call() could not otherwise tell
    // this stop from a failed connection.
    if (guard_ && !guard_()) {
      superseded = true;
      return std::unexpected("the account changed");
    }
    return base::http::Flow::more;
  }
  std::expected<base::http::Flow, std::string> write(std::string_view bytes) override {
    // Saturating: the cap is judged before the piece is kept.
    if (bytes.size() > kMaxAnswerBytes || body.size() > kMaxAnswerBytes - bytes.size()) {
      too_large = true;
      return std::unexpected("answer over the cap");
    }
    body.append(bytes);
    return base::http::Flow::more;
  }

  std::string body;
  bool superseded = false;
  bool too_large = false;

 private:
  const Firestore::Guard& guard_;
};

// Gives an empty string when the answer is null, has no error object or holds a status that is not
// text, so classify can compare without further checks.
std::string error_status(const json::Value& answer) {
  const json::Value* error = json::find(answer, "error");
  const json::Value* status = error != nullptr ? json::find(*error, "status") : nullptr;
  return status != nullptr && status->is_string() ? status->get<std::string>() : std::string();
}

CallError classify(int status, const json::Value& answer) {
  using Kind = CallError::Kind;
  const std::string s = error_status(answer);
  // The order decides answers whose code and status text disagree. A 404 wins over any text, a 409
  // with "ALREADY_EXISTS" is Aborted, and a 401 with "ABORTED" is also Aborted because the text is
  // tested before the 401.
  if (status == 404) return {Kind::NotFound, RemoteError::permission_denied};
  if (status == 409 || s == "ABORTED") return {Kind::Aborted, RemoteError::busy};
  if (s == "ALREADY_EXISTS" || s == "FAILED_PRECONDITION")
    return {Kind::PreconditionFailed, RemoteError::permission_denied};
  if (status == 401) return CallError::of(RemoteError::reauth_required);
  if (status == 429) return CallError::of(RemoteError::busy);
  if (status == 403) return CallError::of(RemoteError::permission_denied);
  // Tested after the codes above, so it matters for others: a 400 with this text is busy, but a
  // 403 with it stays permission_denied.
  if (s == "RESOURCE_EXHAUSTED") return CallError::of(RemoteError::busy);
  if (status >= 500 && status <= 599) return CallError::of(RemoteError::offline);
  // Redirects and the remaining 4xx codes end here.
  return CallError::of(RemoteError::invalid_response);
}

bool project_id_ok(std::string_view id) {
  return !id.empty() &&
         std::ranges::all_of(id, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

}  // namespace

base::http::Result<std::shared_ptr<base::http::Client>> client(std::chrono::milliseconds total_timeout) {
  base::http::ClientOptions options;
  options.total_timeout = total_timeout;
  // The remote judges the answer's size itself, piece by piece.
  options.max_answer_bytes = std::numeric_limits<std::uint64_t>::max();
  return base::http::Client::create(std::move(options));
}

// Folds the kinds into the plain errors of the sync layer. The difference between NotFound and a
// real refusal is lost here, so a caller for whom absence is normal must look at the kind first.
sync::RemoteError CallError::converted() const {
  switch (kind) {
    case Kind::NotFound:
      return RemoteError::permission_denied;
    case Kind::Aborted:
      return RemoteError::busy;
    case Kind::PreconditionFailed:
      return RemoteError::permission_denied;
    case Kind::Remote:
      break;
  }
  return remote;
}

std::unique_ptr<Firestore> Firestore::create(std::string base_url, std::string project_id, std::string uid,
                                             std::string id_token, std::shared_ptr<base::http::Client> client) {
  if (!client || !project_id_ok(project_id)) return nullptr;
  auto checked = checked_uid(uid);
  if (!checked) return nullptr;
  auto url = base::http::parse_url(base_url);
  // Plain http is accepted for a loopback host only, since every request carries the bearer token.
  if (!url || !(url->scheme == "https" || (url->scheme == "http" && base::http::is_loopback_host(url->host))))
    return nullptr;
  while (!base_url.empty() && base_url.back() == '/') base_url.pop_back();
  std::unique_ptr<Firestore> f(new Firestore());
  f->base_url_ = std::move(base_url);
  f->names_ = Names{std::move(project_id), std::move(*checked)};
  f->id_token_ = std::move(id_token);
  f->client_ = std::move(client);
  return f;
}

std::unique_ptr<Firestore> Firestore::guarded(std::unique_ptr<Firestore> firestore, Guard guard) {
  // A null object passes through, so the result of create can be handed over unchecked.
  if (firestore) firestore->guard_ = std::move(guard);
  return firestore;
}

Called<json::Value> Firestore::call(std::string_view method, std::string_view path,
                                    const std::optional<json::Value>& body) const {
  // Asked before anything is built or sent, so a superseded account costs no request.
  if (guard_ && !guard_()) return std::unexpected(CallError::of(RemoteError::superseded));
  base::http::Request request;
  request.method = std::string(method);
  request.url = base_url_ + "/" + std::string(path);
  request.headers.push_back({"Authorization", "Bearer " + id_token_, true});
  if (body) {
    request.headers.push_back({"Content-Type", "application/json", false});
    request.body = base::http::memory_body(json::compact(*body));
  }
  CappedSink sink(guard_);
  auto head = client_->stream(request, sink);
  // The sink's flags are read before the client's error. A stop made by the sink also ends the
  // stream with an error, and the branch below would report it as offline.
  if (sink.superseded) return std::unexpected(CallError::of(RemoteError::superseded));
  if (sink.too_large) return std::unexpected(CallError::of(RemoteError::invalid_response));
  if (!head.has_value()) {
    if (head.error().kind == base::http::ErrorKind::too_large)
      return std::unexpected(CallError::of(RemoteError::invalid_response));
    // Not sent, no head, a body cut off or the deadline passed.
    return std::unexpected(CallError::of(RemoteError::offline));
  }
  // The account may have changed while the body was arriving, so a complete answer is still
  // dropped if the guard now says no.
  if (guard_ && !guard_()) return std::unexpected(CallError::of(RemoteError::superseded));
  // A body that is not JSON becomes null instead of an error. A 2xx then succeeds with null and
  // leaves the judgement to the decoder, while any other status is classified by its code alone.
  json::Value answer = json::parse(sink.body).value_or(json::Value(nullptr));
  if (head->status >= 200 && head->status <= 299) return answer;
  return std::unexpected(classify(head->status, answer));
}

sync::RemoteResult<std::optional<std::pair<wire::Account, std::string>>> Firestore::read_account() const {
  auto answer = call("GET", names_.account());
  if (!answer.has_value()) {
    // Must come before converted(), which would turn a missing account into permission_denied.
    if (answer.error().kind == CallError::Kind::NotFound) return std::nullopt;
    return std::unexpected(answer.error().converted());
  }
  const json::Value* update_time = json::find(*answer, "updateTime");
  // A missing update time is no error; the caller gets an empty string.
  std::string time =
      update_time != nullptr && update_time->is_string() ? update_time->get<std::string>() : std::string();
  auto account = decode_account(fields(*answer));
  if (!account) return std::unexpected(RemoteError::invalid_response);
  return std::make_pair(std::move(*account), std::move(time));
}

sync::RemoteResult<std::optional<wire::Account>> Firestore::account() {
  auto read = read_account();
  if (!read.has_value()) return std::unexpected(read.error());
  if (!*read) return std::nullopt;
  return std::move((*read)->first);
}

}  // namespace account_sync::firestore
