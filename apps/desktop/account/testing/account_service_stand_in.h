// A loopback stand-in of the account service (POST /v1/sessions/revoke, POST /v1/cleanup, GET
// /v1/cleanup/<id>) and of the one Firestore read the deletions make (GET of the account's user
// document under /v1/projects/...). It checks what the real service checks: a bearer token whose
// `sub` claim (an unsigned JWT, as the identity stand-in mints) is the body's uid (`not_owner`
// otherwise), and one job per operation id (the same body finds the same job, another body
// `idempotency_conflict`). Each new job follows the next scripted receipt sequence; tests can also
// replace any answer outright. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json/document.h"
#include "base/testing/http_server.h"

namespace account_stand_in {

// How a job answers: "pending" for `pending_polls` status requests, then "running" for
// `running_polls`, then `final` ("completed" or "failed_retryable") for good.
struct Script {
  std::size_t pending_polls = 0;
  std::size_t running_polls = 0;
  std::string final = "completed";
  std::string effect = "cloud_only";
  // The receipts' `fenced_consent`: category word to generation.
  std::map<std::string, std::uint64_t> fenced;
  // Overrides the receipts' operation_id (a receipt for another operation).
  std::optional<std::string> operation_id;
};

class AccountServiceStandIn {
 public:
  AccountServiceStandIn();

  // The account service base and the Firestore base ("<base>/v1").
  std::string base_url() const { return server_.base_url(); }
  std::string firestore_base() const { return server_.base_url() + "/v1"; }
  base::testing::HttpServer& server() { return server_; }

  // The next job created follows this script (later jobs the default one once they run out).
  void script(Script script);
  // The account document's answer; without one it is 404.
  void document(int status, base::json::Value body);
  // Answers the next request of `method` on a path starting with `prefix` with this reply instead.
  void replace_next(std::string method, std::string prefix, base::testing::Reply reply);

  // Jobs created (a repeated POST of one body creates none) and revocations accepted.
  std::size_t jobs_created() const;
  std::size_t revocations() const;
  // The bodies of every POST /v1/cleanup received, as sent.
  std::vector<std::string> cleanup_bodies() const;
  std::size_t status_requests() const;
  std::size_t document_reads() const;

 private:
  struct Job {
    std::string body;  // canonical text of the first body
    std::string uid;
    Script script;
    std::size_t polls = 0;
  };
  base::testing::Reply handle(const base::testing::ReceivedRequest& request);
  base::testing::Reply receipt(const std::string& id, const Job& job) const;
  std::optional<std::string> uid_of(const base::testing::ReceivedRequest& request) const;

  mutable std::mutex mutex_;
  std::deque<Script> scripts_;
  std::map<std::string, Job> jobs_;
  std::size_t created_ = 0;
  std::size_t revoked_ = 0;
  std::size_t polls_ = 0;
  std::size_t reads_ = 0;
  std::vector<std::string> bodies_;
  std::optional<std::pair<int, base::json::Value>> document_;
  struct Replacement {
    std::string method;
    std::string prefix;
    base::testing::Reply reply;
  };
  std::deque<Replacement> replacements_;
  base::testing::HttpServer server_;  // last: stopped before the state it reads goes
};

}  // namespace account_stand_in
