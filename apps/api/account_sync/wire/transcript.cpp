/*
 * Converts transcripts to and from JSON in two forms: an original with its recording details, or a
 * text derived from other records. Decoding checks the text and sizes common to both before the
 * kind selects the form and its member list. Encoding works back from the form held.
 */
#include "apps/api/account_sync/wire/transcript.h"

#include "apps/api/account_sync/wire/text.h"
#include "base/result.h"

namespace account_sync::history_wire {

using json::fail;

// A derived form stores its kind as text because three kinds share it; "original" is implied by
// the other form.
std::string_view Transcript::kind() const {
  if (const auto* d = derived()) return d->kind;
  return "original";
}

json::Read<Transcript> Transcript::decode(const json::Value& content) {
  const json::Value* kind = json::find(content, "kind");
  if (kind == nullptr || !kind->is_string()) return fail("invalid_transcript");
  const json::Value* text = json::find(content, "text");
  if (text == nullptr || !text->is_string()) return fail("invalid_text");
  // Sizes are tested before the kind's value, so an oversized transcript of an unknown kind
  // reports "transcript_too_large", not "invalid_kind".
  if (json::compact_size(content) > kMaxContentBytes) return fail("transcript_too_large");
  const auto& t = text->get_ref<const std::string&>();
  // U+0000 shares the size code. The byte limit comes before the character count, which has to
  // walk the whole text.
  if (t.find('\0') != std::string::npos || t.size() > kMaxTextBytes || wire::scalar_count(t) > kMaxTextCharacters)
    return fail("transcript_too_large");

  const auto& k = kind->get_ref<const std::string&>();
  Transcript out;
  if (k == "original") {
    TRY(json::object(
        content, {"kind", "attempt_id", "recorded_at_ms", "input_language", "output_language", "selection", "text"}));
    Original o;
    // The language is checked before the ids and nested values, so its code wins when several are
    // wrong.
    auto language = TRY(json::string(content, "input_language"));
    if (language != "en" && language != "he" && language != "mixed") return fail("invalid_language");
    o.input_language = std::string(language);
    o.attempt_id = TRY(json::uuid(content, "attempt_id"));
    o.recorded_at_ms = TRY(json::uint(content, "recorded_at_ms"));
    o.output_language = TRY(wire::Output::decode(content["output_language"]));
    o.selection = TRY(wire::Model::decode(content["selection"]));
    out.form = std::move(o);
  } else if (k == "corrected" || k == "edited" || k == "cleaned") {
    TRY(json::object(content, {"kind", "original_record_id", "parent_record_id", "created_at_ms", "text"}));
    Derived d;
    d.kind = k;
    d.original_record_id = TRY(json::uuid(content, "original_record_id"));
    d.parent_record_id = TRY(json::uuid(content, "parent_record_id"));
    d.created_at_ms = TRY(json::uint(content, "created_at_ms"));
    out.form = std::move(d);
  } else {
    return fail("invalid_kind");
  }
  // Copied only once the form has decoded, so a refused transcript costs no copy of its text.
  out.text = t;
  return out;
}

json::Value Transcript::encode() const {
  json::Value out = json::Value::object();
  out["kind"] = std::string(kind());
  out["text"] = text;
  // Exactly the members that decode lists for the form are written, so the two lists must change
  // together.
  if (const auto* o = original()) {
    out["attempt_id"] = o->attempt_id.to_string();
    out["recorded_at_ms"] = o->recorded_at_ms;
    out["input_language"] = o->input_language;
    out["output_language"] = o->output_language.encode();
    out["selection"] = o->selection.encode();
  } else if (const auto* d = derived()) {
    out["original_record_id"] = d->original_record_id.to_string();
    out["parent_record_id"] = d->parent_record_id.to_string();
    out["created_at_ms"] = d->created_at_ms;
  }
  return out;
}

}  // namespace account_sync::history_wire
