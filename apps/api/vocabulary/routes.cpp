/*
 * Turns the results of the vocabulary store into HTTP answers for reading and saving the
 * dictionary. A save is checked in stages, the header, then the envelope, then the document's own
 * rules, and reaches the store after these; the store compares tags and writes under its lock.
 * Successful reads and saves both end in with_tag, which gives the client the tag to send with its
 * next conditional save.
 */
#include "apps/api/vocabulary/routes.h"

#include "apps/api/http/answer.h"
#include "apps/api/http/json_body.h"
#include "apps/api/vocabulary/validate.h"

namespace vocabulary::storage {

namespace {

using transcription::ErrorCode;
using transcription::Retry;

http::Response invalid(int status, std::string message) {
  return http::error_envelope_answer(status, transcription::failure(ErrorCode::invalid_request, std::move(message),
                                                                    Retry::no));
}

// Bytes 32 to 126 and horizontal tab.
bool visible_ascii(std::string_view value) {
  for (unsigned char c : value)
    if (c != '\t' && (c < 32 || c > 126)) return false;
  return true;
}

}  // namespace

http::Response with_tag(const std::string& tag, const VocabularyDocument& document) {
  auto answer = http::envelope_answer(document);
  // A tag is visible ASCII by construction; a value that is not stays out of the header.
  if (visible_ascii(tag)) answer.headers.set("etag", tag);
  return answer;
}

http::Response read(VocabularyStore& store) {
  auto document = store.load();
  if (!document) return http::error_envelope_answer(500, document.error());
  return with_tag(tag(*document), *document);
}

http::Response write(VocabularyStore& store, http::Request& request) {
  // An absent header stays nullopt and makes the save unconditional. A header that is present but
  // empty becomes an empty string, which equals no tag and so ends in 412.
  std::optional<std::string> if_match;
  if (request.headers.has("if-match")) {
    if_match = std::string(request.headers.get("if-match"));
    if (!visible_ascii(*if_match)) return invalid(400, "Invalid If-Match header.");
  }
  auto envelope = http::read_envelope<VocabularyDocument>(request);
  if (!envelope) {
    const bool too_long = envelope.error().kind == http::Rejection::Kind::body_over_limit;
    return invalid(too_long ? 413 : 400, "Expected a v1 vocabulary JSON envelope within the 256 KiB request limit.");
  }
  auto document = std::move(envelope->data);
  // save_if validates as well, but an error it returns is answered with 500 below. Checking here
  // first gives a document that breaks the rules its 422.
  if (auto valid = validate_document(document); !valid) return http::error_envelope_answer(422, valid.error());
  auto outcome = store.save_if(std::move(if_match), std::move(document), validate_change);
  if (!outcome) return http::error_envelope_answer(500, outcome.error());
  if (const auto* refused = std::get_if<Refused>(&*outcome)) return http::error_envelope_answer(422, refused->error);
  if (std::holds_alternative<Conflict>(*outcome))
    return http::error_envelope_answer(
        412, transcription::failure(ErrorCode::idempotency_conflict,
                                    "The dictionary changed since it was loaded; nothing was saved.", Retry::no));
  const auto& saved = std::get<Saved>(*outcome);
  return with_tag(saved.tag, saved.document);
}

http::Router routes_with_store(std::shared_ptr<VocabularyStore> store) {
  http::Router router;
  // Each handler holds its own shared_ptr, so the store lives as long as the handlers do.
  router.route("GET", "/api/v1/vocabulary", [store](http::Request&) { return read(*store); });
  router.route("PUT", "/api/v1/vocabulary", [store](http::Request& request) { return write(*store, request); });
  router.body_limit(kMaxDocumentBytes);
  return router;
}

}  // namespace vocabulary::storage
