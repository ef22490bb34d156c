// Extraction of a version-one JSON request body, with the five kinds of rejection and the standard
// plain-text answers of each. Most routes replace any rejection by a sentence of their own; a few
// answer the standard text directly (`rejection_answer`).
#pragma once

#include <expected>
#include <string>

#include "apps/api/http/message.h"
#include "apps/api/transcription/envelope.h"
#include "base/json/codec.h"

namespace http {

struct Rejection {
  enum class Kind { missing_content_type, body_over_limit, body_read_failed, syntax, data };
  Kind kind = Kind::syntax;
  // The failure's own text: the body error, or the reader's "path: message at line L column C".
  std::string detail;
};

// True for "application/json" and any "application/<x>+json", parameters allowed.
bool is_json_content_type(std::string_view content_type);

// Checks the content type and collects the whole body (through its limits).
std::expected<std::string, Rejection> json_body_text(Request& request);

Rejection rejection_of(const base::json::Error& error);

// Reads the body as an envelope of T; the failure carries the path of the offending value.
template <class T>
std::expected<transcription::Envelope<T>, Rejection> read_envelope(Request& request) {
  auto text = json_body_text(request);
  if (!text) return std::unexpected(std::move(text).error());
  auto envelope = base::json::read<transcription::Envelope<T>>(*text);
  if (!envelope) return std::unexpected(rejection_of(envelope.error()));
  return std::move(*envelope);
}

// The standard answer: 415, 413, 400, 400 or 422 with a plain-text body.
Response rejection_answer(const Rejection& rejection);

}  // namespace http
