/*
 * Answers Firestore's REST calls over HTTP from a map of documents in memory, for tests that need
 * a server without the real service. A request first meets any scripted reply, then the token and
 * ownership checks, and then goes to the get, batchGet, commit or runQuery handler. A queued shape
 * may alter the finished reply on its way out. The test's own calls and the request handler share
 * the documents, queues and fault settings, so mutex_ guards them. Document times come from a
 * counter, while token expiry follows the real clock.
 */
#include "apps/api/account_sync/testing/firestore_standin.h"

#include <fmt/format.h>

#include <chrono>

#include "base/base64.h"
#include "base/json/writer.h"

namespace account_sync::testing {

using base::json::Value;
using base::testing::Reply;

namespace {

Reply json_reply(int status, const Value& body) {
  Reply r = base::testing::make_reply(status, base::json::dump(body));
  r.content_type = "application/json";
  return r;
}

// The code string serves as both message and status, in the nested "error" object that Firestore's
// errors use.
Reply error_reply(int status, std::string_view code) {
  return json_reply(
      status, Value{{"error", {{"code", status}, {"message", std::string(code)}, {"status", std::string(code)}}}});
}

std::string base64url(std::string_view bytes) {
  std::string s = base::base64_encode(bytes);
  // The URL-safe alphabet swaps two characters, and the padding is dropped, as tokens require.
  for (char& c : s) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (!s.empty() && s.back() == '=') s.pop_back();
  return s;
}

std::optional<std::string> unbase64url(std::string s) {
  // Reverses base64url: the two characters are swapped back and padding is added up to a multiple
  // of four, so "YQ" becomes "YQ==" and decodes to "a".
  for (char& c : s) c = c == '-' ? '+' : c == '_' ? '/' : c;
  while (s.size() % 4 != 0) s.push_back('=');
  return base::base64_decode(s);
}

std::int64_t now_s() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The uid a document name belongs to ("ROOT/users/UID..."), or nothing.
std::optional<std::string> uid_of(const std::string& root, std::string_view name) {
  const std::string prefix = root + "/users/";
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  // The uid ends at a slash or a colon: "ROOT/users/u/records/x" and "ROOT/users/u:runQuery" both
  // give "u". With neither, find_first_of gives npos and substr takes the rest.
  auto end = name.find_first_of("/:");
  std::string uid(name.substr(0, end));
  if (uid.empty()) return std::nullopt;
  return uid;
}

// Reads a typed value: {"category":{"stringValue":"settings"}} gives "settings". A missing member
// or another type gives an empty string instead of an error.
std::string category_of(const Value& fields) {
  auto it = fields.find("category");
  if (it == fields.end() || !it->is_object()) return {};
  auto s = it->find("stringValue");
  return s != it->end() && s->is_string() ? s->get<std::string>() : std::string();
}

}  // namespace

FirestoreStandIn::FirestoreStandIn(std::string project_id) : project_id_(std::move(project_id)) {
  // The handler captures `this`, so the object must stay at its address for as long as the server
  // can call it.
  server_.otherwise([this](const base::testing::ReceivedRequest& request) { return serve(request); });
}

// Document names begin with this path; the "/v1/" of a request's URL is not part of it.
std::string FirestoreStandIn::root() const { return "projects/" + project_id_ + "/databases/(default)/documents"; }

// Builds an unsigned token: header, claims and an empty signature after the last dot. It is valid
// for an hour unless an expiry is given, and a past one makes a token that serve refuses.
std::string FirestoreStandIn::token(std::string_view uid, std::optional<std::int64_t> expires_at_s) {
  const Value claims = {{"sub", std::string(uid)}, {"exp", expires_at_s.value_or(now_s() + 3600)}};
  return base64url(R"({"alg":"none","typ":"JWT"})") + "." + base64url(base::json::dump(claims)) + ".";
}

std::optional<FirestoreStandIn::Document> FirestoreStandIn::document(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = documents_.find(name);
  if (it == documents_.end()) return std::nullopt;
  // Returns a copy made under the lock, so later commits do not change what the caller holds.
  return it->second;
}

// Replaces all fields and skips the ownership check. The new update time makes any precondition
// based on the previous one fail, which is how a test can imitate a competing writer.
void FirestoreStandIn::put(const std::string& name, Value typed_fields) {
  std::lock_guard lock(mutex_);
  documents_[name] = Document{std::move(typed_fields), next_time()};
}

std::size_t FirestoreStandIn::document_count() const {
  std::lock_guard lock(mutex_);
  return documents_.size();
}

// Scripted replies go out in the order queued, one per request, before any check. The request
// itself then has no effect on the documents.
void FirestoreStandIn::script_next(Reply reply) {
  std::lock_guard lock(mutex_);
  scripted_.push_back(std::move(reply));
}

// A shape changes the reply after the request was carried out, so a commit whose reply is altered
// stays applied.
void FirestoreStandIn::shape_next(std::function<void(Reply&)> shape) {
  std::lock_guard lock(mutex_);
  shapes_.push_back(std::move(shape));
}

void FirestoreStandIn::fail_commits(int n, bool aborted) {
  std::lock_guard lock(mutex_);
  // Sets the number of failures instead of adding to it, so calling again with 0 switches them
  // off.
  failing_commits_ = n;
  failing_aborted_ = aborted;
}

void FirestoreStandIn::omit_from_batch(std::string name) {
  std::lock_guard lock(mutex_);
  // The name stays omitted for all later batchGet calls; get and runQuery do not consult this set.
  omitted_.insert(std::move(name));
}

void FirestoreStandIn::found_without_update_time(std::string name) {
  std::lock_guard lock(mutex_);
  without_time_.insert(std::move(name));
}

std::size_t FirestoreStandIn::count(std::string_view suffix) const {
  std::size_t n = 0;
  // Matches the end of the path, so ":commit" counts the commits received.
  for (const auto& r : server_.requests()) n += std::string_view(r.path).ends_with(suffix) ? 1 : 0;
  return n;
}

std::string FirestoreStandIn::next_time() {
  // The caller must hold mutex_. The counter is padded to nine digits below, since as unpadded
  // text 10 would sort before 9.
  ++clock_;
  // Nanoseconds past a fixed second: text order is time order.
  return fmt::format("2026-12-15T00:00:00.{:09}Z", clock_);
}

Value FirestoreStandIn::rendered(const std::string& name, const Document& doc) const {
  // One time is kept per document, so createTime moves along with updateTime.
  return Value{
      {"name", name}, {"fields", doc.fields}, {"createTime", doc.update_time}, {"updateTime", doc.update_time}};
}

Reply FirestoreStandIn::serve(const base::testing::ReceivedRequest& request) {
  std::function<void(Reply&)> shape;
  {
    // The lock covers just the two queues and is released before the dispatch, because the
    // handlers take it themselves.
    std::lock_guard lock(mutex_);
    // A scripted reply wins over a shape and does not use it up; the shape waits for the next
    // request that is really served.
    if (!scripted_.empty()) {
      Reply r = std::move(scripted_.front());
      scripted_.pop_front();
      return r;
    }
    if (!shapes_.empty()) {
      shape = std::move(shapes_.front());
      shapes_.pop_front();
    }
  }
  // Wrapped in a lambda so that every early return, errors included, still passes through the
  // shape at the end.
  Reply reply = [&]() -> Reply {
    const std::string prefix = "/v1/" + root();
    if (!request.path.starts_with(prefix)) return error_reply(404, "NOT_FOUND");
    const std::string path = request.path.substr(4);  // without "/v1/"

    // Authentication: a bearer token whose claims are readable and unexpired.
    auto auth = request.header("Authorization");
    if (!auth || !auth->starts_with("Bearer ")) return error_reply(401, "UNAUTHENTICATED");
    const std::string token = auth->substr(7);
    auto first = token.find('.');
    auto second = first == std::string::npos ? std::string::npos : token.find('.', first + 1);
    // Two dots are required, but what follows the second is not looked at, so the empty signature
    // passes.
    if (second == std::string::npos) return error_reply(401, "UNAUTHENTICATED");
    auto payload = unbase64url(token.substr(first + 1, second - first - 1));
    if (!payload) return error_reply(401, "UNAUTHENTICATED");
    auto claims = base::json::parse_value(*payload);
    if (!claims || !claims->is_object() || !claims->contains("sub") || !(*claims)["sub"].is_string() ||
        !claims->contains("exp") || !(*claims)["exp"].is_number_integer())
      return error_reply(401, "UNAUTHENTICATED");
    // A token whose expiry equals the current second already counts as expired.
    if ((*claims)["exp"].get<std::int64_t>() <= now_s()) return error_reply(401, "UNAUTHENTICATED");
    const std::string sub = (*claims)["sub"].get<std::string>();
    // A name outside the users tree has no uid, and an empty optional does not equal the token's
    // subject, so it is not owned.
    auto owned = [&](std::string_view name) { return uid_of(root(), name) == std::optional<std::string>(sub); };

    Value body;
    if (request.method == "POST") {
      auto parsed = base::json::parse_value(request.body);
      if (!parsed) return error_reply(400, "INVALID_ARGUMENT");
      body = std::move(*parsed);
    }
    if (request.method == "GET") {
      if (!owned(path)) return error_reply(403, "PERMISSION_DENIED");
      return get(path);
    }
    if (request.method != "POST") return error_reply(404, "NOT_FOUND");
    if (path == root() + ":batchGet") {
      if (!body.contains("documents") || !body["documents"].is_array()) return error_reply(400, "INVALID_ARGUMENT");
      // One name that belongs to another user refuses the whole batch, before any document is
      // read.
      for (const auto& n : body["documents"])
        if (!n.is_string() || !owned(n.get<std::string>())) return error_reply(403, "PERMISSION_DENIED");
      return batch_get(body);
    }
    if (path == root() + ":commit") {
      if (!body.contains("writes") || !body["writes"].is_array()) return error_reply(400, "INVALID_ARGUMENT");
      for (const auto& w : body["writes"]) {
        // Stays empty when a write is neither an update nor a verify. An empty name has no owner,
        // so such a write ends in a 403.
        std::string name;
        if (w.contains("update") && w["update"].contains("name") && w["update"]["name"].is_string())
          name = w["update"]["name"].get<std::string>();
        else if (w.contains("verify") && w["verify"].is_string())
          name = w["verify"].get<std::string>();
        if (!owned(name)) return error_reply(403, "PERMISSION_DENIED");
      }
      return commit(body);
    }
    if (path.ends_with(":runQuery")) {
      // Nine is the length of ":runQuery". What remains must be exactly the user's own document; a
      // deeper parent is refused.
      const std::string parent = path.substr(0, path.size() - 9);
      if (!owned(parent) || parent != root() + "/users/" + sub) return error_reply(403, "PERMISSION_DENIED");
      return run_query(parent, body);
    }
    return error_reply(404, "NOT_FOUND");
  }();
  if (shape) shape(reply);
  return reply;
}

Reply FirestoreStandIn::get(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto it = documents_.find(name);
  if (it == documents_.end()) return error_reply(404, "NOT_FOUND");
  return json_reply(200, rendered(name, it->second));
}

Reply FirestoreStandIn::batch_get(const Value& body) {
  std::lock_guard lock(mutex_);
  Value out = Value::array();
  for (const auto& n : body["documents"]) {
    const std::string name = n.get<std::string>();
    // The name is left out entirely, neither found nor missing, so a caller has to notice the gap
    // itself.
    if (omitted_.contains(name)) continue;
    auto it = documents_.find(name);
    if (it == documents_.end()) {
      out.push_back(Value{{"missing", name}, {"readTime", "2026-12-15T00:00:00Z"}});
      continue;
    }
    Value found = rendered(name, it->second);
    // Erased from the rendered copy; the stored document keeps its time.
    if (without_time_.contains(name)) found.erase("updateTime");
    out.push_back(Value{{"found", std::move(found)}, {"readTime", "2026-12-15T00:00:00Z"}});
  }
  return json_reply(200, out);
}

Reply FirestoreStandIn::commit(const Value& body) {
  std::lock_guard lock(mutex_);
  // Planned failures come before the preconditions, so they hit even a commit that would otherwise
  // succeed, and nothing is written.
  if (failing_commits_ > 0) {
    --failing_commits_;
    return failing_aborted_ ? error_reply(409, "ABORTED") : error_reply(400, "FAILED_PRECONDITION");
  }
  // Every precondition first: a commit applies all its writes or none.
  for (const auto& w : body["writes"]) {
    const std::string name =
        w.contains("update") ? w["update"].value("name", std::string()) : w.value("verify", std::string());
    if (!w.contains("currentDocument")) continue;
    const Value& pre = w["currentDocument"];
    const auto it = documents_.find(name);
    if (pre.contains("exists")) {
      // A value that is not a boolean counts as false, which demands that the document does not
      // exist.
      const bool want = pre["exists"].is_boolean() && pre["exists"].get<bool>();
      if (!want && it != documents_.end()) return error_reply(409, "ALREADY_EXISTS");
      if (want && it == documents_.end()) return error_reply(404, "NOT_FOUND");
    }
    // The time must match as exact text, so any write since the caller's read makes the commit
    // fail.
    if (pre.contains("updateTime")) {
      if (it == documents_.end() || !pre["updateTime"].is_string() ||
          pre["updateTime"].get<std::string>() != it->second.update_time)
        return error_reply(400, "FAILED_PRECONDITION");
    }
  }
  Value results = Value::array();
  // Taken after the checks, so a refused commit does not advance the clock. All documents written
  // by one commit share this time.
  const std::string time = next_time();
  for (const auto& w : body["writes"]) {
    // A verify changes nothing, not even the update time. Its empty result keeps the results lined
    // up with the writes.
    if (!w.contains("update")) {
      results.push_back(Value::object());
      continue;
    }
    const std::string name = w["update"].value("name", std::string());
    const Value fields = w["update"].contains("fields") ? w["update"]["fields"] : Value::object();
    // Creates the document when it does not exist yet.
    Document& doc = documents_[name];
    if (w.contains("updateMask")) {
      if (!doc.fields.is_object()) doc.fields = Value::object();
      // With a mask, a named field is set when the write carries it and removed when it does not;
      // others stay. Mask [a, b] with fields {a:1} turns {a:0, b:2, c:3} into {a:1, c:3}.
      for (const auto& path : w["updateMask"].value("fieldPaths", Value::array())) {
        const std::string field = path.get<std::string>();
        if (fields.contains(field))
          doc.fields[field] = fields[field];
        else
          doc.fields.erase(field);
      }
    } else {
      // Without a mask the new fields replace the old ones completely.
      doc.fields = fields;
    }
    doc.update_time = time;
    results.push_back(Value{{"updateTime", time}});
  }
  return json_reply(200, Value{{"writeResults", std::move(results)}, {"commitTime", time}});
}

Reply FirestoreStandIn::run_query(const std::string& parent, const Value& body) {
  if (!body.contains("structuredQuery")) return error_reply(400, "INVALID_ARGUMENT");
  const Value& q = body["structuredQuery"];
  const Value& filter = q["where"]["fieldFilter"];
  const std::string op = filter.value("op", std::string());
  std::set<std::string> wanted;
  // EQUAL and IN both become a set of wanted categories, so the loop below needs a single test.
  if (op == "EQUAL") {
    wanted.insert(filter["value"].value("stringValue", std::string()));
  } else if (op == "IN") {
    for (const auto& v : filter["value"]["arrayValue"]["values"]) wanted.insert(v.value("stringValue", std::string()));
  } else {
    return error_reply(400, "INVALID_ARGUMENT");
  }
  const std::uint64_t limit = q.contains("limit") ? q["limit"].get<std::uint64_t>() : UINT64_MAX;
  std::optional<std::string> after;
  // The cursor is a full document name, and upper_bound starts strictly after it. With records a,
  // b, c and a limit of 2, the first page ends at b and a cursor on b continues with c.
  if (q.contains("startAt")) after = q["startAt"]["values"][0].value("referenceValue", std::string());
  const std::string prefix = parent + "/records/";
  std::lock_guard lock(mutex_);
  Value out = Value::array();
  std::uint64_t taken = 0;
  // The map iterates names in ascending order, the query's order.
  for (auto it = after ? documents_.upper_bound(*after) : documents_.begin(); it != documents_.end() && taken < limit;
       ++it) {
    // Takes direct children of the records collection; another slash after the prefix means a
    // document nested deeper.
    if (!it->first.starts_with(prefix) || it->first.find('/', prefix.size()) != std::string::npos) continue;
    if (!wanted.contains(category_of(it->second.fields))) continue;
    out.push_back(Value{{"document", rendered(it->first, it->second)}, {"readTime", "2026-12-15T00:00:00Z"}});
    // Counts matches alone, so documents of other categories do not use up the limit.
    ++taken;
  }
  // An empty result is still one element, holding just a read time, so a caller must not take each
  // element for a document.
  if (out.empty()) out.push_back(Value{{"readTime", "2026-12-15T00:00:00Z"}});
  return json_reply(200, out);
}

}  // namespace account_sync::testing
