/*
 * Applies incoming account settings to a copy of the local state and reports what became of each.
 * The model and the two languages depend on each other and are tried together first; the remaining
 * settings follow one by one. Each ends in settle(), which adopts it and clears its shadow, or in
 * keep(), which shadows a value that could not be fully adopted. A shadow also remembers the local
 * value of that moment, and retire_changed() later drops it once that value has changed.
 */
#include "apps/api/account_sync/portable/apply.h"

#include <array>

namespace account_sync::portable {

namespace {

using wire::SettingKey;
using Kind = Outcome::Kind;

// Matches the exact text and turns its position into the enum value, so the name table must follow
// the enumerators from 0 without gaps. Unknown text gives nothing.
template <class E>
std::optional<E> parse_enum(std::string_view text) {
  const auto& names = base::json::Enum<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == text) return static_cast<E>(i);
  return std::nullopt;
}

// Keeps an absent setting distinct from any JSON value, so that two absent ones compare equal.
std::optional<json::Value> encoded(const std::optional<wire::Setting>& setting) {
  if (!setting) return std::nullopt;
  return setting->encode();
}

// Meant for a model that is not ready; ready has no reason of its own and would come out as
// unsupported.
Reason reason_of(Availability availability) {
  switch (availability) {
    case Availability::missing_key:
      return Reason::missing_key;
    case Availability::model_not_installed:
      return Reason::model_not_installed;
    case Availability::unknown_model:
      return Reason::unknown_model;
    case Availability::ready:
    case Availability::unsupported:
      break;
  }
  return Reason::unsupported;
}

// Works directly on the result it refers to, so later settings see what earlier ones changed. Both
// references must outlive it.
class Applier {
 public:
  Applier(Applied& out, const Capabilities& capabilities) : out_(out), capabilities_(capabilities) {}

  void settle(SettingKey key) {
    // An earlier refusal of this key no longer holds once a value is adopted.
    out_.shadow.erase(key);
    out_.outcomes[key] = Outcome{Kind::applied, std::nullopt};
  }

  void keep(const wire::Setting& incoming, Kind kind, Reason reason) {
    auto local = encoded(local_setting(out_.local, out_.theme, incoming.key));
    auto value = incoming.encode();
    // A value that is already in place counts as unchanged even if it could not be applied now,
    // for example a selected model whose key is missing.
    if (local && *local == value) {
      out_.shadow.erase(incoming.key);
      out_.outcomes[incoming.key] = Outcome{Kind::unchanged, std::nullopt};
      return;
    }
    out_.shadow[incoming.key] = Shadow{std::move(value), reason, std::move(local)};
    out_.outcomes[incoming.key] = Outcome{kind, reason};
  }

  // Puts one joint setting onto `options`; nothing when staged, else why not.
  std::optional<Reason> stage(const wire::Setting& setting, transcription::TranscriptionOptions& options) const {
    // Each case writes to the options only after its last check, so a refused setting leaves no
    // trace in the candidate that the others share.
    switch (setting.key) {
      case SettingKey::transcription_model: {
        const auto* model = std::get_if<wire::Model>(&setting.value);
        auto selection = model ? local_model(*model) : std::nullopt;
        if (!selection) return Reason::unsupported;
        auto availability = capabilities_.transcription(*selection);
        if (availability != Availability::ready) return reason_of(availability);
        options.selection = std::move(*selection);
        return std::nullopt;
      }
      case SettingKey::input_language: {
        const auto* text = std::get_if<std::string>(&setting.value);
        auto language = text ? parse_enum<transcription::InputLanguage>(*text) : std::nullopt;
        if (!language) return Reason::unsupported;
        options.input_language = *language;
        return std::nullopt;
      }
      case SettingKey::output_language: {
        const auto* output = std::get_if<wire::Output>(&setting.value);
        if (output == nullptr) return Reason::unsupported;
        // No target language is a valid choice meaning no translation, not an unusable value.
        if (!output->translate_to) {
          options.output_language = transcription::output_language::Preserve{};
          return std::nullopt;
        }
        auto language = parse_enum<transcription::TextLanguage>(*output->translate_to);
        if (!language) return Reason::unsupported;
        options.output_language = transcription::output_language::Translate{*language};
        return std::nullopt;
      }
      default:
        return Reason::unsupported;
    }
  }

  // A new model and a new language may each clash with the old other half yet fit together, so the
  // combination is judged before the single settings.
  void joint(const std::map<SettingKey, const wire::Setting*>& incoming) {
    auto candidate = out_.local.settings.transcription;
    std::vector<const wire::Setting*> staged;
    // The order matters when the whole is refused: the model is adopted first and the languages
    // are then tested against it.
    for (auto key : {SettingKey::transcription_model, SettingKey::input_language, SettingKey::output_language}) {
      auto it = incoming.find(key);
      if (it == incoming.end()) continue;
      if (auto reason = stage(*it->second, candidate)) {
        keep(*it->second, Kind::preserved, *reason);
      } else {
        staged.push_back(it->second);
      }
    }
    if (staged.empty()) return;
    if (capabilities_.languages(candidate)) {
      out_.local.settings.transcription = std::move(candidate);
      for (const auto* setting : staged) settle(setting->key);
      return;
    }
    // The whole refused: each on its own, on top of what was adopted before it.
    for (const auto* setting : staged) {
      // A fresh copy for each attempt, so a refused setting is discarded with it. If the model
      // fits but the input language does not, the model is kept and the output language is tried
      // against the model alone.
      auto options = out_.local.settings.transcription;
      auto reason = stage(*setting, options);
      if (!reason && capabilities_.languages(options)) {
        out_.local.settings.transcription = std::move(options);
        settle(setting->key);
      } else {
        // Without a reason from stage() the value itself was usable, and only the combination was
        // refused.
        keep(*setting, Kind::preserved, reason.value_or(Reason::incompatible_language));
      }
    }
  }

  void dictation_mode(const wire::Setting& setting) {
    const auto* kind = std::get_if<std::string>(&setting.value);
    if (!out_.local.modes || kind == nullptr) return keep(setting, Kind::preserved, Reason::unsupported);
    auto& modes = *out_.local.modes;
    const auto& profiles = modes.profiles;
    // If the active profile already has the wanted kind it stays, even when others of that kind
    // exist.
    for (const auto& [id, k] : profiles)
      if (id == modes.active && k == *kind) return settle(setting.key);
    // Next choice is the profile whose id equals the kind; failing that, the first one of the kind
    // in the list.
    for (const auto& [id, k] : profiles)
      if (id == *kind && k == *kind) {
        modes.active = id;
        return settle(setting.key);
      }
    for (const auto& [id, k] : profiles)
      if (k == *kind) {
        modes.active = id;
        return settle(setting.key);
      }
    keep(setting, Kind::preserved, Reason::no_matching_mode);
  }

  void cleanup(const wire::Setting& setting) {
    const auto* value = std::get_if<wire::Cleanup>(&setting.value);
    if (value == nullptr) return keep(setting, Kind::preserved, Reason::unsupported);
    // Switching off needs no model, so no capability is asked.
    if (!value->enabled) {
      out_.local.settings.transcription.cleanup = transcription::cleanup_policy::Off{};
      return settle(setting.key);
    }
    auto selection = local_model(value->enabled->selection);
    if (!selection) return keep(setting, Kind::preserved, Reason::unsupported);
    auto availability = capabilities_.cleanup(*selection);
    if (availability != Availability::ready) return keep(setting, Kind::preserved, reason_of(availability));
    // Assigned before the reasoning is examined, so a partial outcome has the new model in force
    // and its shadow records the local value including that model.
    out_.local.settings.transcription.cleanup = transcription::cleanup_policy::Enabled{std::move(*selection)};
    // Only the provider's default reasoning can be set here; the model still applies.
    if (value->enabled->reasoning != "provider_default")
      return keep(setting, Kind::partial, Reason::reasoning_not_supported);
    settle(setting.key);
  }

  void other(const wire::Setting& setting) {
    const auto* text = std::get_if<std::string>(&setting.value);
    switch (setting.key) {
      case SettingKey::ui_language: {
        auto language = text ? parse_enum<transcription::TextLanguage>(*text) : std::nullopt;
        if (!language) return keep(setting, Kind::preserved, Reason::unsupported);
        out_.local.settings.ui_language = *language;
        return settle(setting.key);
      }
      case SettingKey::dictation_mode:
        return dictation_mode(setting);
      case SettingKey::cleanup:
        return cleanup(setting);
      case SettingKey::theme:
        if (text == nullptr || (*text != "dark" && *text != "light"))
          return keep(setting, Kind::preserved, Reason::unsupported);
        // A local theme of the same kind is left whole, which preserves its other field; only a
        // change between dark and light replaces it.
        if (!out_.theme || out_.theme->kind != *text) out_.theme = Theme{*text, *text};
        return settle(setting.key);
      case SettingKey::polish_instructions: {
        const auto* polish = std::get_if<wire::Polish>(&setting.value);
        if (!out_.local.modes || polish == nullptr) return keep(setting, Kind::preserved, Reason::unsupported);
        // Modes exist but there is nothing to put the instructions on, which is reported
        // differently from having no modes at all.
        if (!out_.local.modes->super_polish) return keep(setting, Kind::preserved, Reason::no_matching_mode);
        *out_.local.modes->super_polish = SuperPolish{polish->instructions, polish->formatting};
        return settle(setting.key);
      }
      // Never applied here: unless the local value is already the same, it is kept as a shadow.
      case SettingKey::delivery:
      default:
        return keep(setting, Kind::preserved, Reason::unsupported);
    }
  }

 private:
  Applied& out_;
  const Capabilities& capabilities_;
};

// Must name the same keys as the list in joint(). A key only here would get no outcome, and one
// only there would be handled twice.
bool joint_key(SettingKey key) {
  return key == SettingKey::transcription_model || key == SettingKey::input_language ||
         key == SettingKey::output_language;
}

}  // namespace

json::Value Outcome::encode() const {
  // Indexed by the kind's numeric value, so the order must follow the enum.
  constexpr std::array<std::string_view, 4> kNames = {"applied", "unchanged", "preserved", "partial"};
  json::Value out = json::Value::object();
  out["outcome"] = kNames[static_cast<std::size_t>(kind)];
  if (reason) out["reason"] = reason_name(*reason);
  return out;
}

Applied apply_settings(const Local& local, const std::optional<Theme>& theme, const Shadows& shadows,
                       const std::vector<wire::Setting>& incoming, const Capabilities& capabilities) {
  // Starts from the existing shadows, so keys that are not in this batch keep theirs, while
  // outcomes cover only this batch.
  Applied out{local, theme, shadows, {}};
  std::map<SettingKey, const wire::Setting*> by_key;
  // When a key occurs twice the last one wins. The map points into the incoming list, which has to
  // stay unchanged until the end.
  for (const auto& setting : incoming) by_key[setting.key] = &setting;
  Applier applier(out, capabilities);
  applier.joint(by_key);
  for (const auto& [key, setting] : by_key)
    if (!joint_key(key)) applier.other(*setting);
  return out;
}

// Compares each shadow's remembered local value with the present one. A model refused while A was
// selected stays shadowed as long as A is selected and is dropped once B is chosen. True means at
// least one was removed.
bool retire_changed(Shadows& shadows, const Local& local, const std::optional<Theme>& theme) {
  return std::erase_if(shadows, [&](const auto& item) {
           return encoded(local_setting(local, theme, item.first)) != item.second.local;
         }) > 0;
}

}  // namespace account_sync::portable
