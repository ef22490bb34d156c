/*
 * Converts between the local snapshot and the portable wire form. Settings go out one key at a
 * time through local_setting, and project gathers them with the vocabulary into one map of items
 * by id, letting a shadow stand in for the local value of its key. In the other direction,
 * local_model and the entry functions turn wire values back into local ones and edit the
 * vocabulary document in place. Names and enum values are matched by position in the shared name
 * tables, and an empty optional means that there is no portable or local equivalent.
 */
#include "apps/api/account_sync/portable/portable.h"

#include <algorithm>
#include <array>

namespace account_sync::portable {

namespace {

using transcription::VocabularyDocument;

// The value is used directly as an index, so the name table must follow the enumerators' order
// from zero and the value must lie inside it. portable_model checks the range itself before
// indexing.
template <class E>
std::string_view enum_name(E value) {
  return base::json::Enum<E>::names[static_cast<std::size_t>(value)];
}

// Returns how many entries were removed. An entry without an identifier never equals a given one,
// so it is never erased here.
template <class List>
std::size_t erase_id(List& list, const base::Uuid& id) {
  return std::erase_if(list, [&](const auto& e) { return e.id == id; });
}

// The sort is stable because entries without an identifier compare equal to each other and should
// keep their order in the document.
template <class List>
void sort_by_id(List& list) {
  // Identifier-less entries first (nullopt orders before any value), then UUID byte order.
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
}

}  // namespace

std::string_view reason_name(Reason reason) { return enum_name(reason); }

std::optional<Reason> parse_reason(std::string_view name) {
  const auto& names = base::json::Enum<Reason>::names;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<Reason>(i);
  return std::nullopt;
}

std::string_view to_text(transcription::TextLanguage language) { return enum_name(language); }
std::string_view to_text(transcription::InputLanguage language) { return enum_name(language); }

// Empty when the provider lies outside the name table or the model id is not acceptable on the
// wire. The range test comes first and guards the lookup below.
std::optional<wire::Model> portable_model(const transcription::ModelSelection& selection) {
  const auto& names = base::json::Enum<transcription::ProviderId>::names;
  const auto at = static_cast<std::size_t>(selection.provider);
  if (at >= names.size() || !wire::safe_model_id(selection.model)) return std::nullopt;
  return wire::Model{std::string(names[at]), selection.model};
}

// Only the provider name is matched; the model id is passed on unchecked, and whether the machine
// can use it is a separate question for Capabilities.
std::optional<transcription::ModelSelection> local_model(const wire::Model& model) {
  const auto& names = base::json::Enum<transcription::ProviderId>::names;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == model.provider) return transcription::ModelSelection{static_cast<transcription::ProviderId>(i), model.model};
  return std::nullopt;
}

std::optional<wire::Setting> local_setting(const Local& local, const std::optional<Theme>& theme,
                                           wire::SettingKey key) {
  using wire::SettingKey;
  const auto& options = local.settings.transcription;
  auto setting = [key](wire::Setting::Value value) { return wire::Setting{key, std::move(value)}; };
  switch (key) {
    case SettingKey::ui_language:
      return setting(std::string(to_text(local.settings.ui_language)));
    case SettingKey::input_language:
      return setting(std::string(to_text(options.input_language)));
    case SettingKey::output_language: {
      // Without a translation the output stays as constructed, which is still a value to send and
      // not a missing one.
      wire::Output output;
      if (const auto* t = std::get_if<transcription::output_language::Translate>(&options.output_language))
        output.translate_to = std::string(to_text(t->language));
      return setting(output);
    }
    case SettingKey::transcription_model: {
      auto model = portable_model(options.selection);
      if (!model) return std::nullopt;
      return setting(*model);
    }
    // Sends the active profile's kind, not its id: active "r" with profile {"r", "regular"} gives
    // "regular". An active id that matches no profile gives no value.
    case SettingKey::dictation_mode: {
      if (!local.modes) return std::nullopt;
      for (const auto& [id, kind] : local.modes->profiles)
        if (id == local.modes->active) return setting(kind);
      return std::nullopt;
    }
    case SettingKey::cleanup: {
      const auto* enabled = std::get_if<transcription::cleanup_policy::Enabled>(&options.cleanup);
      // Cleanup switched off is a definite setting, so it is sent as an empty Cleanup; only an
      // enabled model that cannot be named on the wire gives no value.
      if (enabled == nullptr) return setting(wire::Cleanup{});
      auto model = portable_model(enabled->selection);
      if (!model) return std::nullopt;
      return setting(wire::Cleanup{wire::Cleanup::Enabled{*model, "provider_default"}});
    }
    case SettingKey::delivery:
      // Delivery has no local home; it reaches a projection only through a shadow.
      return std::nullopt;
    case SettingKey::theme:
      if (!theme || (theme->kind != "dark" && theme->kind != "light")) return std::nullopt;
      return setting(theme->kind);
    case SettingKey::polish_instructions:
      if (!local.modes || !local.modes->super_polish) return std::nullopt;
      return setting(wire::Polish{local.modes->super_polish->instructions, local.modes->super_polish->formatting});
  }
  return std::nullopt;
}

std::vector<std::pair<std::optional<base::Uuid>, wire::Entry>> entries(const VocabularyDocument& doc) {
  using Kind = wire::Entry::Kind;
  std::vector<std::pair<std::optional<base::Uuid>, wire::Entry>> out;
  out.reserve(doc.hints.size() + doc.corrections.size() + doc.snippets.size());
  for (const auto& e : doc.hints) out.emplace_back(e.id, wire::Entry{Kind::hint, e.enabled, e.text, ""});
  for (const auto& e : doc.corrections) out.emplace_back(e.id, wire::Entry{Kind::correction, e.enabled, e.from, e.to});
  for (const auto& e : doc.snippets) out.emplace_back(e.id, wire::Entry{Kind::snippet, e.enabled, e.phrase, e.text});
  return out;
}

Projection project(const Local& local, const std::optional<Theme>& theme, const Shadows& shadows) {
  Projection out;
  for (auto key : wire::kSettingKeys) {
    std::optional<wire::Setting> value;
    // A shadow takes precedence over the local value, so a setting that could not be used here is
    // projected as it came in and not overwritten by the local substitute.
    if (auto shadow = shadows.find(key); shadow != shadows.end()) {
      // A shadow that no longer decodes hides the key altogether; the local value stays hidden too.
      auto decoded = wire::Setting::decode(shadow->second.value);
      if (decoded.has_value()) value = std::move(*decoded);
    } else {
      value = local_setting(local, theme, key);
    }
    if (value) out.insert_or_assign(wire::setting_id(key), wire::Data{std::move(*value)});
  }
  // Entries without an identifier have no key in the projection and are left out. Should two
  // entries share one, the later in the order hints, corrections, snippets replaces the earlier.
  for (auto& [id, entry] : entries(local.vocabulary))
    if (id) out.insert_or_assign(*id, wire::Data{std::move(entry)});
  return out;
}

// Removing first, from all three lists, lets an entry change its kind without leaving its old form
// behind. The new entry goes to the end of its list, so sort_entries is needed where order
// matters. The id must not refer to one stored inside doc, as the removal may overwrite it.
void upsert_entry(VocabularyDocument& doc, const base::Uuid& id, const wire::Entry& entry) {
  remove_entry(doc, id);
  switch (entry.kind) {
    case wire::Entry::Kind::hint:
      doc.hints.push_back({id, entry.first, entry.enabled});
      break;
    case wire::Entry::Kind::correction:
      doc.corrections.push_back({id, entry.first, entry.second, entry.enabled});
      break;
    case wire::Entry::Kind::snippet:
      doc.snippets.push_back({id, entry.first, entry.second, entry.enabled});
      break;
  }
}

// The counts are added rather than joined with ||, which would stop at the first list with a match
// and leave the others untouched.
bool remove_entry(VocabularyDocument& doc, const base::Uuid& id) {
  return erase_id(doc.hints, id) + erase_id(doc.corrections, id) + erase_id(doc.snippets, id) > 0;
}

void sort_entries(VocabularyDocument& doc) {
  sort_by_id(doc.hints);
  sort_by_id(doc.corrections);
  sort_by_id(doc.snippets);
}

}  // namespace account_sync::portable
