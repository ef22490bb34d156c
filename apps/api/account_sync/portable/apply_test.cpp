// Incoming settings against a snapshot and a fake machine: every outcome and reason as one table,
// then the joint staging, the partial cleanup, the theme and the retiring of shadows.
#include "apps/api/account_sync/portable/apply.h"

#include <gtest/gtest.h>

#include <functional>

#include "apps/api/account_sync/portable/capabilities_fake.h"

namespace account_sync::portable {
namespace {

using transcription::ProviderId;
using wire::Setting;
using wire::SettingKey;

// The starting point shared by the tests: a model, cleanup off, and three mode profiles with "r"
// active. Two profiles are of kind "super", and "s1" stands before the one named "super", so a
// match by name and a match by position give different answers. The UI, input and output languages
// keep their defaults.
Local snapshot() {
  Local local;
  local.settings.transcription.selection = {ProviderId::openai, "whisper-1"};
  local.settings.transcription.cleanup = transcription::cleanup_policy::Off{};
  local.modes = Modes{"r", {{"r", "regular"}, {"s1", "super"}, {"super", "super"}}, SuperPolish{"Old.", {}}};
  return local;
}

Setting text(SettingKey key, std::string value) { return Setting{key, std::move(value)}; }
Setting model(std::string provider, std::string id) {
  return Setting{SettingKey::transcription_model, wire::Model{std::move(provider), std::move(id)}};
}
// The provider is fixed to openai, so rows vary by model id and reasoning alone. With the default
// reasoning the setting can apply in full; any other tested value, such as "low", gives a partial
// outcome.
Setting cleanup_on(std::string id, std::string reasoning = "provider_default") {
  return Setting{SettingKey::cleanup, wire::Cleanup{wire::Cleanup::Enabled{{"openai", std::move(id)}, std::move(reasoning)}}};
}
Setting translate(std::string language) { return Setting{SettingKey::output_language, wire::Output{std::move(language)}}; }

// Flattens the outcomes into one line that a table row can state as a literal, such as
// "cleanup=partial/reasoning_not_supported". Pairs are separated by a space and come in the order
// of the map's keys, not in the order the settings were passed in.
std::string outcomes_text(const Applied& applied) {
  std::string out;
  for (const auto& [key, outcome] : applied.outcomes) {
    if (!out.empty()) out += " ";
    // The encoded outcome is a JSON string, quotes included: "applied" loses its opening quote
    // through substr(1) and its closing one through the pop_back that follows. The pop_back has to
    // run before the reason is added, or it would cut the reason instead.
    out += std::string(wire::key_name(key)) + "=" + std::string(json::compact(outcome.encode()["outcome"]).substr(1));
    out.pop_back();
    if (outcome.reason) out += "/" + std::string(reason_name(*outcome.reason));
  }
  return out;
}

// Each row applies its settings to its own snapshot on a fresh fake machine and compares the
// flattened outcomes. The two rows with the same model show where unchanged comes from: an
// incoming value equal to the local one still counts as applied while the machine can use it, and
// becomes unchanged when the machine refuses it.
TEST(ApplySettings, OutcomeTable) {
  // Three degrees of missing modes, because the reasons differ. Without modes at all, the mode and
  // polish settings are unsupported; with modes present but no profile or no super polish to
  // receive the value, the reason is no_matching_mode.
  Local no_modes = snapshot();
  no_modes.modes.reset();
  Local no_profiles = snapshot();
  no_profiles.modes->profiles.clear();
  Local no_super = snapshot();
  no_super.modes->super_polish.reset();
  // Starts with cleanup enabled, so that an incoming "off" is a real change and not a match with
  // the snapshot's own value.
  Local cleanup_mini = snapshot();
  cleanup_mini.settings.transcription.cleanup = transcription::cleanup_policy::Enabled{{ProviderId::openai, "mini"}};

  // An empty machine function leaves the fake as built, which reports every model as ready and
  // refuses no language combination.
  const struct {
    std::string what;
    Local local;
    std::vector<Setting> incoming;
    std::function<void(FakeCapabilities&)> machine;
    std::string outcomes;
  } rows[] = {
      {"ready model", snapshot(), {model("gemini", "g")}, {}, "transcription_model=applied"},
      {"model without key", snapshot(), {model("openai", "k")},
       [](auto& c) { c.speech["k"] = Availability::missing_key; }, "transcription_model=preserved/missing_key"},
      {"model not installed", snapshot(), {model("local", "w")},
       [](auto& c) { c.speech["w"] = Availability::model_not_installed; },
       "transcription_model=preserved/model_not_installed"},
      {"unknown model", snapshot(), {model("openai", "u")},
       [](auto& c) { c.speech["u"] = Availability::unknown_model; }, "transcription_model=preserved/unknown_model"},
      {"model check unsupported", snapshot(), {model("openai", "x")},
       [](auto& c) { c.speech["x"] = Availability::unsupported; }, "transcription_model=preserved/unsupported"},
      {"provider not known", snapshot(), {model("azure", "whisper-1")}, {}, "transcription_model=preserved/unsupported"},
      {"same model, applicable", snapshot(), {model("openai", "whisper-1")}, {}, "transcription_model=applied"},
      {"same model, not applicable, is unchanged", snapshot(), {model("openai", "whisper-1")},
       [](auto& c) { c.speech["whisper-1"] = Availability::missing_key; }, "transcription_model=unchanged"},
      {"input language", snapshot(), {text(SettingKey::input_language, "mixed")}, {}, "input_language=applied"},
      {"input language unknown", snapshot(), {text(SettingKey::input_language, "fr")}, {},
       "input_language=preserved/unsupported"},
      {"translate unknown", snapshot(), {translate("fr")}, {}, "output_language=preserved/unsupported"},
      {"language check refuses alone", snapshot(), {translate("he")},
       [](auto& c) { c.refused = {{"whisper-1", true}}; }, "output_language=preserved/incompatible_language"},
      {"ui language", snapshot(), {text(SettingKey::ui_language, "he")}, {}, "ui_language=applied"},
      {"ui language unknown", snapshot(), {text(SettingKey::ui_language, "mixed")}, {},
       "ui_language=preserved/unsupported"},
      {"mode kind", snapshot(), {text(SettingKey::dictation_mode, "super")}, {}, "dictation_mode=applied"},
      {"mode without modes", no_modes, {text(SettingKey::dictation_mode, "super")}, {},
       "dictation_mode=preserved/unsupported"},
      {"mode without profiles", no_profiles, {text(SettingKey::dictation_mode, "super")}, {},
       "dictation_mode=preserved/no_matching_mode"},
      {"mode kind no profile has", snapshot(), {text(SettingKey::dictation_mode, "command")}, {},
       "dictation_mode=preserved/no_matching_mode"},
      {"cleanup off", cleanup_mini, {Setting{SettingKey::cleanup, wire::Cleanup{}}}, {}, "cleanup=applied"},
      {"cleanup ready", snapshot(), {cleanup_on("mini")}, {}, "cleanup=applied"},
      {"cleanup reasoning", snapshot(), {cleanup_on("mini", "low")}, {}, "cleanup=partial/reasoning_not_supported"},
      {"cleanup without key", snapshot(), {cleanup_on("k")},
       [](auto& c) { c.cleanup_models["k"] = Availability::missing_key; }, "cleanup=preserved/missing_key"},
      {"cleanup not installed", snapshot(), {cleanup_on("n")},
       [](auto& c) { c.cleanup_models["n"] = Availability::model_not_installed; },
       "cleanup=preserved/model_not_installed"},
      {"cleanup unknown", snapshot(), {cleanup_on("u")},
       [](auto& c) { c.cleanup_models["u"] = Availability::unknown_model; }, "cleanup=preserved/unknown_model"},
      {"cleanup unsupported", snapshot(), {cleanup_on("x")},
       [](auto& c) { c.cleanup_models["x"] = Availability::unsupported; }, "cleanup=preserved/unsupported"},
      {"cleanup provider not known",
       snapshot(),
       {Setting{SettingKey::cleanup, wire::Cleanup{wire::Cleanup::Enabled{{"azure", "m"}, "provider_default"}}}},
       {},
       "cleanup=preserved/unsupported"},
      {"delivery", snapshot(), {text(SettingKey::delivery, "raw")}, {}, "delivery=preserved/unsupported"},
      {"theme", snapshot(), {text(SettingKey::theme, "dark")}, {}, "theme=applied"},
      {"theme system", snapshot(), {text(SettingKey::theme, "system")}, {}, "theme=preserved/unsupported"},
      {"polish", snapshot(), {Setting{SettingKey::polish_instructions, wire::Polish{"New.", {}}}}, {},
       "polish_instructions=applied"},
      {"polish without modes", no_modes, {Setting{SettingKey::polish_instructions, wire::Polish{"New.", {}}}}, {},
       "polish_instructions=preserved/unsupported"},
      {"polish without super", no_super, {Setting{SettingKey::polish_instructions, wire::Polish{"New.", {}}}}, {},
       "polish_instructions=preserved/no_matching_mode"},
      {"later of one key counts", snapshot(), {text(SettingKey::theme, "system"), text(SettingKey::theme, "light")},
       {}, "theme=applied"},
  };
  for (const auto& row : rows) {
    FakeCapabilities machine;
    // Calling an empty std::function throws, so rows without a machine setup skip this step.
    if (row.machine) row.machine(machine);
    // No row has a local theme or earlier shadows, so whatever shadow is found afterwards was made
    // by this very call.
    auto applied = apply_settings(row.local, std::nullopt, {}, row.incoming, machine);
    EXPECT_EQ(outcomes_text(applied), row.outcomes) << row.what;
    // Every refusal is shadowed, every success and match leaves none.
    for (const auto& [key, outcome] : applied.outcomes)
      EXPECT_EQ(applied.shadow.contains(key), outcome.reason.has_value()) << row.what;
  }
}

// Three runs of the same two settings, differing only in which combinations the language check
// refuses. The number of checks tells whether the settings were taken in one step or singly.
TEST(ApplySettings, JointStagingAdoptsTogetherOrOneAtATime) {
  const std::vector<Setting> incoming = {model("gemini", "g"), translate("he")};
  {
    FakeCapabilities machine;
    auto applied = apply_settings(snapshot(), std::nullopt, {}, incoming, machine);
    EXPECT_EQ(outcomes_text(applied), "output_language=applied transcription_model=applied");
    // One check covers both settings: the pair (g, translated) passes as a whole, so nothing is
    // tried singly.
    EXPECT_EQ(machine.language_checks, 1);
    EXPECT_EQ(applied.local.settings.transcription.selection.model, "g");
  }
  {
    // Together refused; the model alone passes, the translation on top of it does not.
    FakeCapabilities machine;
    // Refuses model "g" only when the output is translated, so each setting is fine by itself and
    // the combination is not.
    machine.refused = {{"g", true}};
    auto applied = apply_settings(snapshot(), std::nullopt, {}, incoming, machine);
    EXPECT_EQ(outcomes_text(applied), "output_language=preserved/incompatible_language transcription_model=applied");
    EXPECT_EQ(applied.local.settings.transcription.selection.model, "g");
    // The refused translation leaves the snapshot's output language as it was, rather than half
    // set from the joint attempt.
    EXPECT_TRUE(std::holds_alternative<transcription::output_language::Preserve>(
        applied.local.settings.transcription.output_language));
    // The three checks are (g, translated) for the whole, (g, untranslated) for the model alone,
    // which passes, and (g, translated) again when the translation is added to the adopted model.
    EXPECT_EQ(machine.language_checks, 3);
  }
  {
    // The model refused alone; the translation then passes on the current model.
    FakeCapabilities machine;
    // Now "g" is refused with and without translation. The joint try and the model alone both
    // fail, and the translation is then checked as (whisper-1, translated), which is not in the
    // list.
    machine.refused = {{"g", true}, {"g", false}};
    auto applied = apply_settings(snapshot(), std::nullopt, {}, incoming, machine);
    EXPECT_EQ(outcomes_text(applied), "output_language=applied transcription_model=preserved/incompatible_language");
    // A refused model must not linger in the options that later keys are tried on, so the
    // snapshot's model is still selected.
    EXPECT_EQ(applied.local.settings.transcription.selection.model, "whisper-1");
  }
}

// A partial outcome does two things at once: the usable part reaches the local settings, and the
// complete incoming value is kept as a shadow so that the unusable part is not lost.
TEST(ApplySettings, PartialCleanupAppliesTheModelAndShadowsTheWhole) {
  FakeCapabilities machine;
  const Setting incoming = cleanup_on("mini", "low");
  auto applied = apply_settings(snapshot(), std::nullopt, {}, {incoming}, machine);
  EXPECT_EQ(applied.local.settings.transcription.cleanup,
            transcription::CleanupPolicy(transcription::cleanup_policy::Enabled{{ProviderId::openai, "mini"}}));
  const auto& shadow = applied.shadow.at(SettingKey::cleanup);
  // The shadow holds the setting as it came in, with reasoning "low", and not the reduced form
  // that was applied.
  EXPECT_EQ(shadow.value, incoming.encode());
  EXPECT_EQ(shadow.reason, Reason::reasoning_not_supported);
  // The local side of the shadow is read after applying, so it is the enabled "mini" model and not
  // the earlier Off. Taken from the earlier value, it would look changed by the user at once, and
  // retire_changed would drop the shadow.
  EXPECT_EQ(shadow.local, local_setting(applied.local, std::nullopt, SettingKey::cleanup)->encode());
}

// The incoming theme and mode name only a kind, while the local side has concrete themes and
// profiles. These cases fix which concrete one is picked.
TEST(ApplySettings, ThemeKindAndModeMatching) {
  FakeCapabilities machine;
  // The local theme is already of the kind asked for, so its own id "midnight" survives.
  auto applied = apply_settings(snapshot(), Theme{"midnight", "dark"}, {}, {text(SettingKey::theme, "dark")}, machine);
  EXPECT_EQ(applied.theme, (Theme{"midnight", "dark"}));
  // With a different kind the local theme cannot stay, and the new one takes the kind's name as
  // its id.
  applied = apply_settings(snapshot(), Theme{"midnight", "dark"}, {}, {text(SettingKey::theme, "light")}, machine);
  EXPECT_EQ(applied.theme, (Theme{"light", "light"}));

  // A profile named for its kind wins over the first of that kind; an active one of the kind stays.
  applied = apply_settings(snapshot(), std::nullopt, {}, {text(SettingKey::dictation_mode, "super")}, machine);
  // The active profile "r" is regular, so a switch is needed; "super" is chosen although "s1"
  // comes earlier in the list.
  EXPECT_EQ(applied.local.modes->active, "super");
  Local on_s1 = snapshot();
  // An active profile of the right kind is kept even though another one bears the kind's name.
  on_s1.modes->active = "s1";
  applied = apply_settings(on_s1, std::nullopt, {}, {text(SettingKey::dictation_mode, "super")}, machine);
  EXPECT_EQ(applied.local.modes->active, "s1");
  Local no_named = snapshot();
  // No profile is named "super" here, so the first of that kind in list order, "a", becomes
  // active.
  no_named.modes->profiles = {{"r", "regular"}, {"a", "super"}, {"b", "super"}};
  applied = apply_settings(no_named, std::nullopt, {}, {text(SettingKey::dictation_mode, "super")}, machine);
  EXPECT_EQ(applied.local.modes->active, "a");
}

// Shadows are settled per key: theme is not among the incoming settings and keeps its shadow,
// ui_language is applied and loses it, and delivery gains one.
TEST(ApplySettings, DeliveryAlwaysShadowedAndOtherShadowsCarried) {
  FakeCapabilities machine;
  Shadows before;
  before[SettingKey::theme] = Shadow{text(SettingKey::theme, "system").encode(), Reason::unsupported, std::nullopt};
  before[SettingKey::ui_language] = Shadow{text(SettingKey::ui_language, "mixed").encode(), Reason::unsupported, std::nullopt};
  auto applied = apply_settings(snapshot(), std::nullopt, before,
                                {text(SettingKey::delivery, "raw"), text(SettingKey::ui_language, "he")}, machine);
  EXPECT_EQ(applied.shadow.at(SettingKey::theme), before.at(SettingKey::theme));
  EXPECT_FALSE(applied.shadow.contains(SettingKey::ui_language));
  // local_setting has no value for delivery, so its shadow records that there was nothing beside
  // it.
  EXPECT_EQ(applied.shadow.at(SettingKey::delivery).local, std::nullopt);
  // Applying the same again: delivery is still not unchanged, since there is no local value.
  auto again = apply_settings(applied.local, std::nullopt, applied.shadow, {text(SettingKey::delivery, "raw")}, machine);
  EXPECT_EQ(outcomes_text(again), "delivery=preserved/unsupported");
}

// Each row holds a single shadow, so an empty map afterwards means that it was dropped. What
// decides is whether the recorded local value, or its absence, still equals what local_setting
// gives now.
TEST(RetireChanged, Rows) {
  const Local local = snapshot();
  // Encoded from the snapshot itself, so the "as taken" row holds whatever the default UI language
  // is.
  const auto ui = local_setting(local, std::nullopt, SettingKey::ui_language)->encode();
  const struct {
    std::string what;
    std::optional<json::Value> shadow_local;
    SettingKey key;
    std::optional<Theme> theme;
    bool retired;
  } rows[] = {
      {"local value as taken", ui, SettingKey::ui_language, std::nullopt, false},
      {"local value changed", text(SettingKey::ui_language, "he").encode(), SettingKey::ui_language, std::nullopt, true},
      {"still no local value", std::nullopt, SettingKey::theme, std::nullopt, false},
      {"a local value appeared", std::nullopt, SettingKey::theme, Theme{"d", "dark"}, true},
      {"delivery never has one", std::nullopt, SettingKey::delivery, Theme{"d", "dark"}, false},
  };
  for (const auto& row : rows) {
    Shadows shadows;
    // The shadow's own value is a placeholder in every row; the rows differ only in key, recorded
    // local value and current theme.
    shadows[row.key] = Shadow{json::Value("x"), Reason::unsupported, row.shadow_local};
    EXPECT_EQ(retire_changed(shadows, local, row.theme), row.retired) << row.what;
    EXPECT_EQ(shadows.empty(), row.retired) << row.what;
  }
}

}  // namespace
}  // namespace account_sync::portable
