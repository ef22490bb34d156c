// The JSON schema a local model's answer must follow, chosen from the user text: the span replies
// of the modes send {"editable_spans":[...]} (or {"spans":[...]}) and must get back exactly one
// string per span; everything else gets back one non-empty text. Pure; any thread.
#pragma once

#include <string_view>

#include "base/json/document.h"

namespace cleanup::local_text::runtime {

base::json::Value output_schema(std::string_view user);

}  // namespace cleanup::local_text::runtime
