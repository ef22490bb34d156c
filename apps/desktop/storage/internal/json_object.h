#pragma once
// Reading a small JSON object whose unknown keys are ignored (the strict
// record readers of base/json refuse them): the strict parser still refuses
// repeated keys, and each known key is handed to the caller.

#include <string_view>

#include "base/json/codec.h"

namespace storage::internal {

// Calls read(reader, key, node) for each member of a top-level object; false
// when the text is not an object or `read` refuses a value.
template <class Read>
bool read_object(std::string_view text, Read&& read) {
  auto doc = base::json::Document::parse(text);
  if (!doc.has_value() || doc->kind(doc->root()) != base::json::Kind::object) return false;
  base::json::Reader reader(*doc);
  for (std::uint32_t i = 0; i < doc->size(doc->root()); ++i) {
    if (!read(reader, doc->key(doc->root(), i), doc->element(doc->root(), i))) return false;
  }
  return true;
}

}  // namespace storage::internal
