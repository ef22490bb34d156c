// The one HTTP client, on libcurl. TLS verification is always on (there is no switch to turn it
// off); redirects are followed only when a request asks; every transfer has a connect deadline and
// a total deadline, a cap on the answer's size, and stops promptly when its stop token is
// requested. Bodies stream in both directions. Sensitive header values never reach a log line or
// an error text. Knows nothing about the services it talks to.
//
// Calls block until the transfer ends; a Client may be shared and used from any number of threads
// at once. Idle connections are kept for reuse by later requests to the same origin.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/http/error.h"
#include "base/http/request.h"
#include "base/http/sink.h"

namespace base::http {

struct ClientOptions {
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(15)};
  std::chrono::milliseconds total_timeout{std::chrono::seconds(180)};
  // A transfer during which nothing moves (no byte of the answer received, no byte of the body
  // sent) for this long ends as a timeout; none means only the total deadline applies.
  std::optional<std::chrono::milliseconds> stall_timeout;
  // The trust anchors in PEM in place of the system's store, for a client that must trust one
  // certificate only (a test's own server). Verification stays on either way.
  std::filesystem::path ca_file;
  // TCP keep-alive probes on idle connections.
  std::chrono::seconds keep_alive{45};
  std::uint64_t max_answer_bytes = 16 * 1024 * 1024;
  std::string user_agent = "pellwick-ziduvid";
  // Further header names whose values are sensitive for every request of this client.
  std::vector<std::string> sensitive_headers;
  // Connects directly even when the environment names a proxy (loopback peers of our own).
  bool no_proxy = false;
};

// An answer read whole into memory (within the request's cap).
struct Response {
  int status = 0;
  Headers headers;
  std::string body;
};

class Client {
 public:
  // Fails (kind `other`) only when libcurl cannot be set up.
  [[nodiscard]] static Result<std::shared_ptr<Client>> create(ClientOptions options = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends `request` and reads the answer into memory. Any status is a success here: the caller
  // judges it. Blocks; any thread.
  [[nodiscard]] Result<Response> send(const Request& request, std::stop_token stop = {}) const;
  // Sends `request` and streams the answer's body into `sink`. Returns the final head. Blocks;
  // any thread.
  [[nodiscard]] Result<Head> stream(const Request& request, AnswerSink& sink, std::stop_token stop = {}) const;

  const ClientOptions& options() const { return options_; }

 private:
  struct Handle;
  explicit Client(ClientOptions options);
  std::unique_ptr<Handle> take_handle() const;
  void give_back(std::unique_ptr<Handle> handle) const;

  ClientOptions options_;
  mutable std::mutex mutex_;
  mutable std::vector<std::unique_ptr<Handle>> idle_;
};

}  // namespace base::http
