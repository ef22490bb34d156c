/*
 * Looks for a span array in the user text and builds the matching schema: an array of strings
 * pinned to the same length, or else a single text of at least one character.
 */
#include "apps/api/cleanup/local_text/runtime/schema.h"

namespace cleanup::local_text::runtime {

base::json::Value output_schema(std::string_view user) {
  using base::json::Value;
  Value spans = nullptr;
  // Text that does not parse or is no object leaves `spans` null, which leads to the text form and
  // is no error.
  if (auto parsed = base::json::parse_value(user); parsed && parsed->is_object()) {
    // "editable_spans" wins whenever it is present, even with a value that is no array:
    // {"editable_spans":"abc","spans":["a"]} gives the text form.
    if (auto it = parsed->find("editable_spans"); it != parsed->end())
      spans = *it;
    else if (auto it2 = parsed->find("spans"); it2 != parsed->end())
      spans = *it2;
  }
  Value schema = Value::object();
  schema["type"] = "object";
  schema["additionalProperties"] = false;
  if (spans.is_array()) {
    // Only the number of elements matters; their types are not looked at.
    const auto n = spans.size();
    schema["properties"] = {{"spans", {{"type", "array"}, {"items", {{"type", "string"}}}, {"minItems", n}, {"maxItems", n}}}};
    schema["required"] = Value::array({"spans"});
  } else {
    schema["properties"] = {{"text", {{"type", "string"}, {"minLength", 1}}}};
    schema["required"] = Value::array({"text"});
  }
  return schema;
}

}  // namespace cleanup::local_text::runtime
