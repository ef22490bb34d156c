// The one error of the HTTP client. Every failure of a transfer falls in one of five kinds, so a
// caller can map it without reading texts: the deadline passed, the peer could not be reached or
// TLS failed, the caller stopped it, the answer was larger than allowed, or anything else (a body
// source or sink that failed, a malformed answer). Messages never carry header values, user
// names, passwords or query strings of the URL.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/http/headers.h"

namespace base::http {

enum class ErrorKind { timeout, connection, cancelled, too_large, other };

// The status line and headers of an answer.
struct Head {
  int status = 0;
  Headers headers;
};

struct Error {
  ErrorKind kind = ErrorKind::other;
  // A sentence naming the method, the URL without credentials or query, and the cause:
  // "GET http://127.0.0.1:4711/model.bin timed out after 500 ms."
  std::string message;
  // The answer's head when it had arrived before the failure (a cap passed in its body, a sink
  // that failed), so a caller can still act on the status.
  std::optional<Head> head;
};

template <class T>
using Result = std::expected<T, Error>;

// "timeout", "connection", "cancelled", "too_large", "other".
std::string_view kind_name(ErrorKind kind);

}  // namespace base::http
