/*
 * Creates, changes, reads and writes the consent document. Settings and dictionary are held as
 * typed toggles, while the transcripts section stays JSON and is read in two ways. Decoding is
 * strict and refuses a malformed section; later queries and next() go through section_toggle(),
 * which falls back to defaults and cannot fail. Changes return a new document and leave the old
 * one as it was.
 */
#include "apps/api/account_sync/wire/consent.h"

#include "base/result.h"

namespace account_sync::wire {

using json::fail;
using json::Read;

namespace {

// The only history a disabled section may carry: initial() and next() write it, and
// history_valid() compares against it.
json::Value disabled_history() { return json::Value{{"mode", "off"}}; }

// The lenient reading of the transcripts section: a boolean "enabled", else false; an integer
// "generation", else 1.
Toggle section_toggle(const json::Value& section) {
  Toggle t;
  const json::Value* enabled = json::find(section, "enabled");
  t.enabled = enabled != nullptr && enabled->is_boolean() && enabled->get<bool>();
  const json::Value* generation = json::find(section, "generation");
  t.generation = generation != nullptr ? json::unsigned_value(*generation).value_or(1) : 1;
  return t;
}

// Whether the section's history fits its flag; a malformed enabled history refuses with its code.
Read<bool> history_valid(const json::Value& section) {
  const json::Value* history = json::find(section, "history");
  const json::Value* enabled = json::find(section, "enabled");
  // A missing member gives false instead of a code, which lets decode() report the wrong member
  // set as unexpected_fields.
  if (history == nullptr || enabled == nullptr || !enabled->is_boolean()) return false;
  // The whole value is compared, so an extra member beside the "off" mode also makes it invalid.
  if (!enabled->get<bool>()) return *history == disabled_history();
  TRY(json::object(*history, {"enrollment_id", "mode"}));
  TRY(json::uuid(*history, "enrollment_id"));
  auto mode = TRY(json::string(*history, "mode"));
  return mode == "future_only" || mode == "include_existing";
}

}  // namespace

Read<Toggle> decode_toggle(const json::Value& value) {
  TRY(json::object(value, {"enabled", "generation"}));
  Toggle t;
  t.enabled = TRY(json::boolean(value, "enabled"));
  t.generation = TRY(json::positive(value, "generation"));
  return t;
}

Consent Consent::initial(std::string uid) {
  Consent c;
  c.binding = Binding{std::move(uid), 1};
  c.transcripts = json::Value{{"enabled", false}, {"generation", std::uint64_t{1}}, {"history", disabled_history()}};
  return c;
}

// With settings on at generation 3 and revision 7, switching them off gives revision 8 and
// generation 4; switching them off again gives revision 9 and still generation 4.
Consent Consent::next(Category category, bool enabled) const {
  Consent c = *this;
  c.revision = revision + 1;
  auto flip = [enabled](Toggle& t) {
    // The comparison needs the old flag, so it must come before the assignment.
    if (t.enabled != enabled) ++t.generation;
    t.enabled = enabled;
  };
  switch (category) {
    case Category::settings:
      flip(c.settings);
      break;
    case Category::dictionary:
      flip(c.dictionary);
      break;
    case Category::transcripts: {
      Toggle t = section_toggle(transcripts);
      // Switching transcripts off puts this in place of the current history, so the enrollment id
      // is dropped.
      json::Value history = disabled_history();
      if (enabled) {
        const json::Value* current = json::find(transcripts, "history");
        history = current != nullptr ? *current : json::Value(nullptr);
      }
      c.transcripts = json::Value{{"enabled", enabled},
                                  {"generation", t.enabled != enabled ? t.generation + 1 : t.generation},
                                  {"history", std::move(history)}};
      break;
    }
  }
  return c;
}

Toggle Consent::toggle(Category category) const {
  switch (category) {
    case Category::settings:
      return settings;
    case Category::dictionary:
      return dictionary;
    case Category::transcripts:
      break;
  }
  return section_toggle(transcripts);
}

std::uint64_t Consent::transcripts_generation() const { return section_toggle(transcripts).generation; }

Read<Consent> Consent::decode(const json::Value& value) {
  TRY(json::object(value,
                   {"schema_version", "uid", "account_epoch", "revision", "settings", "dictionary", "transcripts"}));
  if (json::unsigned_value(value["schema_version"]) != std::optional<std::uint64_t>(1))
    return fail("unsupported_version");
  const json::Value& section = value["transcripts"];
  if (!section.is_object()) return fail("not_an_object");
  // Runs before the section's member check, so a bad enrollment id is reported ahead of unexpected
  // fields. A plain false is held back until the members and generation have passed, and only then
  // becomes invalid_history.
  bool valid = TRY(history_valid(section));
  TRY(json::object(section, {"enabled", "generation", "history"}));
  TRY(json::positive(section, "generation"));
  if (!valid) return fail("invalid_history");
  Consent c;
  c.binding.uid = std::string(TRY(json::string(value, "uid")));
  c.binding.account_epoch = TRY(json::positive(value, "account_epoch"));
  c.revision = TRY(json::positive(value, "revision"));
  c.settings = TRY(decode_toggle(value["settings"]));
  c.dictionary = TRY(decode_toggle(value["dictionary"]));
  // Stored whole, so encode() writes the section back with the history it was read with.
  c.transcripts = section;
  return c;
}

json::Value Consent::encode() const {
  auto toggle_value = [](const Toggle& t) { return json::Value{{"enabled", t.enabled}, {"generation", t.generation}}; };
  json::Value out = json::Value::object();
  out["schema_version"] = std::uint64_t{1};
  out["uid"] = binding.uid;
  out["account_epoch"] = binding.account_epoch;
  out["revision"] = revision;
  out["settings"] = toggle_value(settings);
  out["dictionary"] = toggle_value(dictionary);
  out["transcripts"] = transcripts;
  return out;
}

}  // namespace account_sync::wire
