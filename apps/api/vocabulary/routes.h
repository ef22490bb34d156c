// GET and PUT /api/v1/vocabulary: the Dictionary screen reads the document with its entity tag and
// saves it with optimistic concurrency (If-Match). The route answers its own errors with the status
// it chooses and the error envelope alone: no retry-after, whatever the error's retryable flag.
#pragma once

#include <memory>
#include <string>

#include "apps/api/http/router.h"
#include "apps/api/vocabulary/storage.h"

namespace vocabulary::storage {

// 200 with `etag` = tag and the envelope of the document.
http::Response with_tag(const std::string& tag, const VocabularyDocument& document);

// The handlers, over one store. Blocking; any thread.
http::Response read(VocabularyStore& store);
http::Response write(VocabularyStore& store, http::Request& request);

// Both methods on /api/v1/vocabulary, with a request-body limit of 262,144 bytes.
http::Router routes_with_store(std::shared_ptr<VocabularyStore> store);

}  // namespace vocabulary::storage
