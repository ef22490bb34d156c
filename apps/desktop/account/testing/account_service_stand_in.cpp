#include "apps/desktop/account/testing/account_service_stand_in.h"

#include "apps/desktop/account/google/form.h"

namespace account_stand_in {
namespace {

using Value = base::json::Value;
using base::testing::make_reply;
using base::testing::Reply;

Reply json(int status, const Value& body) {
  auto r = make_reply(status, body.dump());
  r.content_type = "application/json";
  return r;
}

Reply error(int status, const char* word) { return json(status, Value{{"error", word}}); }

}  // namespace

AccountServiceStandIn::AccountServiceStandIn() {
  server_.otherwise([this](const base::testing::ReceivedRequest& r) { return handle(r); });
}

void AccountServiceStandIn::script(Script script) {
  std::lock_guard lock(mutex_);
  scripts_.push_back(std::move(script));
}

void AccountServiceStandIn::document(int status, Value body) {
  std::lock_guard lock(mutex_);
  document_ = std::make_pair(status, std::move(body));
}

void AccountServiceStandIn::replace_next(std::string method, std::string prefix, Reply reply) {
  std::lock_guard lock(mutex_);
  replacements_.push_back({std::move(method), std::move(prefix), std::move(reply)});
}

std::size_t AccountServiceStandIn::jobs_created() const {
  std::lock_guard lock(mutex_);
  return created_;
}
std::size_t AccountServiceStandIn::revocations() const {
  std::lock_guard lock(mutex_);
  return revoked_;
}
std::vector<std::string> AccountServiceStandIn::cleanup_bodies() const {
  std::lock_guard lock(mutex_);
  return bodies_;
}
std::size_t AccountServiceStandIn::status_requests() const {
  std::lock_guard lock(mutex_);
  return polls_;
}
std::size_t AccountServiceStandIn::document_reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

std::optional<std::string> AccountServiceStandIn::uid_of(const base::testing::ReceivedRequest& request) const {
  const auto auth = request.header("Authorization");
  constexpr std::string_view kBearer = "Bearer ";
  if (!auth || !auth->starts_with(kBearer)) return std::nullopt;
  const std::string token = auth->substr(kBearer.size());
  const auto first = token.find('.');
  const auto second = token.find('.', first + 1);
  if (first == std::string::npos || second == std::string::npos) return std::nullopt;
  auto payload = account::google::base64url_decode(token.substr(first + 1, second - first - 1));
  if (!payload) return std::nullopt;
  auto claims = base::json::parse_value(*payload);
  if (!claims || !claims->is_object() || !claims->contains("sub") || !(*claims)["sub"].is_string()) return std::nullopt;
  return (*claims)["sub"].get<std::string>();
}

Reply AccountServiceStandIn::receipt(const std::string& id, const Job& job) const {
  const auto& s = job.script;
  std::string state = s.final;
  if (job.polls < s.pending_polls)
    state = "pending";
  else if (job.polls < s.pending_polls + s.running_polls)
    state = "running";
  Value fenced = Value::object();
  for (const auto& [category, generation] : s.fenced) fenced[category] = {{"generation", generation}};
  return json(200, Value{{"receipt",
                          {{"state", state},
                           {"operation_id", s.operation_id.value_or(id)},
                           {"uid", job.uid},
                           {"effect", s.effect},
                           {"fenced_consent", fenced}}}});
}

Reply AccountServiceStandIn::handle(const base::testing::ReceivedRequest& request) {
  std::lock_guard lock(mutex_);
  if (request.method == "POST" && request.path == "/v1/cleanup") bodies_.push_back(request.body);
  for (auto it = replacements_.begin(); it != replacements_.end(); ++it) {
    if (it->method == request.method && request.path.starts_with(it->prefix)) {
      Reply reply = std::move(it->reply);
      replacements_.erase(it);
      return reply;
    }
  }
  if (request.method == "GET" && request.path.starts_with("/v1/projects/")) {
    ++reads_;
    if (!uid_of(request)) return error(401, "unauthenticated");
    if (!document_) return json(404, Value{{"error", {{"code", 404}, {"status", "NOT_FOUND"}}}});
    return json(document_->first, document_->second);
  }
  const auto uid = uid_of(request);
  if (!uid) return error(401, "unauthenticated");
  const bool posted = request.method == "POST";
  if (posted && (request.path == "/v1/sessions/revoke" || request.path == "/v1/cleanup")) {
    auto body = base::json::parse_value(request.body);
    if (!body || !body->is_object() || !body->contains("uid") || !(*body)["uid"].is_string())
      return error(400, "invalid_request");
    if ((*body)["uid"].get<std::string>() != *uid) return error(403, "not_owner");
    if (request.path == "/v1/sessions/revoke") {
      ++revoked_;
      return json(200, Value{{"revoked", true}});
    }
    if (!body->contains("operation_id") || !(*body)["operation_id"].is_string()) return error(400, "invalid_request");
    const std::string id = (*body)["operation_id"].get<std::string>();
    const std::string canonical = body->dump();
    auto found = jobs_.find(id);
    if (found == jobs_.end()) {
      Script script;
      if (!scripts_.empty()) {
        script = std::move(scripts_.front());
        scripts_.pop_front();
      }
      found = jobs_.emplace(id, Job{canonical, *uid, std::move(script), 0}).first;
      ++created_;
    } else if (found->second.body != canonical) {
      return error(409, "idempotency_conflict");
    }
    return receipt(id, found->second);
  }
  constexpr std::string_view kStatus = "/v1/cleanup/";
  if (request.method == "GET" && request.path.starts_with(kStatus)) {
    ++polls_;
    auto found = jobs_.find(request.path.substr(kStatus.size()));
    if (found == jobs_.end()) return error(404, "not_found");
    if (found->second.uid != *uid) return error(403, "not_owner");
    ++found->second.polls;
    return receipt(found->first, found->second);
  }
  return error(404, "not_found");
}

}  // namespace account_stand_in
