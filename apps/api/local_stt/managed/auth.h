// The secrets of one speech worker start: the bearer token every request to the worker carries and
// the instance id the worker must echo in "x-quillo-instance" on every answer, so an answer from
// any other process on the port is told apart. Both reach the worker only through its standard
// input: never a file, a command line or a log line. Any thread.
#pragma once

#include <expected>
#include <stop_token>
#include <string>

#include "base/http/client.h"

namespace local_stt::managed::auth {

struct WorkerAuth {
  std::string token;     // 64 lowercase hexadecimal characters
  std::string instance;  // 64 lowercase hexadecimal characters

  // Fresh secrets: each the 32-digit forms of two random version-4 UUIDs, one after the other.
  static WorkerAuth generate();

  // The request with "Authorization: Bearer <token>", marked sensitive so it is never logged.
  base::http::Request authorize(base::http::Request request) const;

  enum class Failure { transport, identity_mismatch };
  struct SendError {
    Failure failure = Failure::transport;
    base::http::Error transport;  // for Failure::transport
  };
  // Authorizes and sends the request. An answer whose "x-quillo-instance" is missing or not
  // byte-equal to `instance` is an identity mismatch, whatever its status. Blocks.
  std::expected<base::http::Response, SendError> send(const base::http::Client& client, base::http::Request request,
                                                      std::stop_token stop = {}) const;

  // Replaces each occurrence of either secret in `text` by "[redacted]".
  std::string redact(std::string text) const;

  friend bool operator==(const WorkerAuth&, const WorkerAuth&) = default;
};

}  // namespace local_stt::managed::auth
