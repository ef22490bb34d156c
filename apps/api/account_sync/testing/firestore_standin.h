// A loopback stand-in of the Firestore REST service, on base/testing's HTTP server, for the tests
// of the sync remote, engine and history. It answers what those read and write, as the real
// service answers: GET of a document, ":batchGet", ":commit" (atomic: every precondition checked
// first, then all writes or none; "exists", "updateTime", "updateMask", "verify") and ":runQuery"
// on an account's own records (category IN or EQUAL, ordered by name, "limit", "startAt" after a
// cursor). Documents keep their typed fields as sent and get a strictly increasing "updateTime" on
// every write. The bearer token's "sub" must name the account of every document touched (403) and
// its "exp" must lie ahead (401). Switches script failures and hold answers. Thread-safe.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/document.h"
#include "base/testing/http_server.h"

namespace account_sync::testing {

class FirestoreStandIn {
 public:
  explicit FirestoreStandIn(std::string project_id = "demo-project");

  // The service's version-one base URL ("http://127.0.0.1:PORT/v1").
  std::string base_url() const { return server_.base_url() + "/v1"; }
  const std::string& project_id() const { return project_id_; }
  // "projects/P/databases/(default)/documents".
  std::string root() const;

  // An ID token for `uid` that expires at `expires_at_s` (seconds since the epoch; default an hour
  // from now). Unsigned: the stand-in reads its claims only.
  static std::string token(std::string_view uid, std::optional<std::int64_t> expires_at_s = std::nullopt);

  // A stored document's typed fields and update time, by full resource name.
  struct Document {
    base::json::Value fields;
    std::string update_time;
  };
  std::optional<Document> document(const std::string& name) const;
  // Stores a document as a write would (a fresh update time).
  void put(const std::string& name, base::json::Value typed_fields);
  std::size_t document_count() const;

  // Switches. Each applies to the next answers in order.
  // The next request gets `reply` instead of being served (nothing is read or written).
  void script_next(base::testing::Reply reply);
  // The next request is served, then `shape` may change its reply (hold it, cut it...).
  void shape_next(std::function<void(base::testing::Reply&)> shape);
  // The next `n` commits fail before any check: 400 FAILED_PRECONDITION, or 409 ABORTED.
  void fail_commits(int n, bool aborted = false);
  // A batch read leaves this name out, or gives it "found" without "updateTime".
  void omit_from_batch(std::string name);
  void found_without_update_time(std::string name);

  std::vector<base::testing::ReceivedRequest> requests() const { return server_.requests(); }
  // The requests whose target ends with `suffix` (":commit", ":batchGet", ":runQuery").
  std::size_t count(std::string_view suffix) const;

 private:
  base::testing::Reply serve(const base::testing::ReceivedRequest& request);
  base::testing::Reply get(const std::string& name);
  base::testing::Reply batch_get(const base::json::Value& body);
  base::testing::Reply commit(const base::json::Value& body);
  base::testing::Reply run_query(const std::string& parent, const base::json::Value& body);
  std::string next_time();
  base::json::Value rendered(const std::string& name, const Document& doc) const;

  std::string project_id_;
  mutable std::mutex mutex_;
  std::map<std::string, Document> documents_;
  std::uint64_t clock_ = 0;
  std::deque<base::testing::Reply> scripted_;
  std::deque<std::function<void(base::testing::Reply&)>> shapes_;
  int failing_commits_ = 0;
  bool failing_aborted_ = false;
  std::set<std::string> omitted_;
  std::set<std::string> without_time_;
  // Last: the server's threads call into the members above until it is destroyed.
  base::testing::HttpServer server_;
};

}  // namespace account_sync::testing
