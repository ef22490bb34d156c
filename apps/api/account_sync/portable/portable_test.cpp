// The projection of a snapshot into records, key by key and with shadows, and the dictionary edits.
#include "apps/api/account_sync/portable/portable.h"

#include <gtest/gtest.h>

namespace account_sync::portable {
namespace {

using transcription::CorrectionEntry;
using transcription::HintEntry;
using transcription::ProviderId;
using transcription::SnippetEntry;
using wire::SettingKey;

// The parse result is dereferenced unchecked, so only well-formed literals may be passed.
base::Uuid uuid(std::string_view text) { return *base::Uuid::parse(text); }
// The three ids differ in their first byte, so kA, kB and kC ascend in UUID byte order. The
// expected orders in the projection and sorting tests rest on that.
const base::Uuid kA = uuid("0a000000-0000-4000-8000-000000000000");
const base::Uuid kB = uuid("0b000000-0000-4000-8000-000000000000");
const base::Uuid kC = uuid("0c000000-0000-4000-8000-000000000000");

// A base in which the keys held in the stores all have a value that can be projected; tests copy
// it and spoil one thing at a time. The theme is not part of it, because it is handed to the
// projection separately.
Local snapshot() {
  Local local;
  local.settings.ui_language = transcription::TextLanguage::he;
  local.settings.transcription.selection = {ProviderId::gemini, "gemini-2.5-flash"};
  local.settings.transcription.input_language = transcription::InputLanguage::mixed;
  local.settings.transcription.output_language = transcription::output_language::Translate{transcription::TextLanguage::en};
  local.settings.transcription.cleanup = transcription::cleanup_policy::Enabled{{ProviderId::openrouter, "org/model"}};
  // The active profile is the second one, so taking the first profile instead of looking up the
  // active id would give "regular" where "super" is expected.
  local.modes = Modes{"p2", {{"p1", "regular"}, {"p2", "super"}}, SuperPolish{"Be brief.", {}}};
  return local;
}

// The encoded value of a key's local setting, or "none".
std::string local_text(const Local& local, const std::optional<Theme>& theme, SettingKey key) {
  // Encoded strings keep their JSON quotes, so the bare word none stands apart from a real value
  // spelled "none".
  auto s = local_setting(local, theme, key);
  return s ? json::compact(s->encoded_value()) : "none";
}

// Reads each key through local_setting alone, without shadows. The variants are copies of one
// snapshot with a single change, so a differing row points at that change.
TEST(LocalSetting, EveryKey) {
  const Local local = snapshot();
  const Theme dark{"midnight", "dark"};
  Local no_modes = local;
  no_modes.modes.reset();
  Local unknown_active = local;
  // The id matches neither p1 nor p2, so the active mode has no kind to report and the key yields
  // nothing instead of falling back to some profile.
  unknown_active.modes->active = "gone";
  Local no_super = local;
  no_super.modes->super_polish.reset();
  Local cleanup_off = local;
  cleanup_off.settings.transcription.cleanup = transcription::cleanup_policy::Off{};
  Local unsafe_cleanup = local;
  // Cleanup is enabled here, but its model id is one that cannot be carried. The whole setting
  // must then be absent, not turned into the "off" value, which would be a different choice.
  unsafe_cleanup.settings.transcription.cleanup = transcription::cleanup_policy::Enabled{{ProviderId::openai, "a..b"}};
  Local unsafe_model = local;
  unsafe_model.settings.transcription.selection.model = "-x";
  Local preserve = local;
  preserve.settings.transcription.output_language = transcription::output_language::Preserve{};

  // Rows refer to the snapshots above by reference, so those must be named locals that outlive the
  // table.
  const struct {
    std::string what;
    const Local& local;
    std::optional<Theme> theme;
    SettingKey key;
    std::string value;
  } rows[] = {
      {"ui language", local, dark, SettingKey::ui_language, R"("he")"},
      {"input language", local, dark, SettingKey::input_language, R"("mixed")"},
      {"translate", local, dark, SettingKey::output_language, R"({"language":"en","mode":"translate"})"},
      {"preserve", preserve, dark, SettingKey::output_language, R"({"mode":"preserve"})"},
      {"speech model", local, dark, SettingKey::transcription_model,
       R"({"model":"gemini-2.5-flash","provider":"gemini"})"},
      {"unsafe speech model id", unsafe_model, dark, SettingKey::transcription_model, "none"},
      {"active mode's kind", local, dark, SettingKey::dictation_mode, R"("super")"},
      {"no modes", no_modes, dark, SettingKey::dictation_mode, "none"},
      {"active names no profile", unknown_active, dark, SettingKey::dictation_mode, "none"},
      {"cleanup on", local, dark, SettingKey::cleanup,
       R"({"mode":"enabled","reasoning":"provider_default","selection":{"model":"org/model","provider":"openrouter"}})"},
      {"cleanup off is a value", cleanup_off, dark, SettingKey::cleanup, R"({"mode":"off"})"},
      {"unsafe cleanup model id", unsafe_cleanup, dark, SettingKey::cleanup, "none"},
      {"delivery never", local, dark, SettingKey::delivery, "none"},
      {"theme kind, not id", local, dark, SettingKey::theme, R"("dark")"},
      {"theme light", local, Theme{"x", "light"}, SettingKey::theme, R"("light")"},
      {"theme of another kind", local, Theme{"x", "system"}, SettingKey::theme, "none"},
      {"no theme", local, std::nullopt, SettingKey::theme, "none"},
      {"super polish", local, dark, SettingKey::polish_instructions,
       R"({"formatting":{"layout":"automatic","lists":true,"remove_fillers":true,"rewrite":"polished","self_corrections":true,"spoken_punctuation":true},"instructions":"Be brief."})"},
      {"no super profile", no_super, dark, SettingKey::polish_instructions, "none"},
      {"no modes, no polish", no_modes, dark, SettingKey::polish_instructions, "none"},
  };
  for (const auto& row : rows) EXPECT_EQ(local_text(row.local, row.theme, row.key), row.value) << row.what;
}

// Covers the three sources of a projection at once: local settings, shadows that stand in for
// them, and dictionary entries.
TEST(Project, SettingsShadowsAndEntries) {
  Local local = snapshot();
  // The second hint has no id and so cannot be keyed by record; it must be missing from the
  // result.
  local.vocabulary.hints = {{kB, "first", true}, {std::nullopt, "unidentified", true}};
  local.vocabulary.corrections = {{kA, "teh", "the", false}};
  // The same id again, later: it replaces the hint.
  local.vocabulary.snippets = {{kB, "sig", "Regards", true}};
  // Delivery has no local value at all, so its record can come only from this shadow.
  Shadows shadows;
  shadows[SettingKey::delivery] = Shadow{json::Value{{"kind", "setting"}, {"key", "delivery"}, {"value", "raw"}},
                                         Reason::unsupported, std::nullopt};
  // A shadow hides the local value even when it no longer decodes.
  shadows[SettingKey::ui_language] = Shadow{json::Value{{"kind", "setting"}, {"key", "ui_language"}, {"value", "fr"}},
                                            Reason::unsupported, std::nullopt};

  // Ten records are expected: eight of the nine settings plus kA and kB. The ninth, ui_language,
  // is hidden by a shadow that yields no record, although the snapshot itself holds "he".
  auto projection = project(local, Theme{"t", "dark"}, shadows);
  std::vector<std::string> ids;
  for (const auto& [id, data] : projection) ids.push_back(id.to_string());
  EXPECT_EQ(ids, (std::vector<std::string>{
                     "00000000-0000-4000-8000-000000000002", "00000000-0000-4000-8000-000000000003",
                     "00000000-0000-4000-8000-000000000004", "00000000-0000-4000-8000-000000000005",
                     "00000000-0000-4000-8000-000000000006", "00000000-0000-4000-8000-000000000007",
                     "00000000-0000-4000-8000-000000000008", "00000000-0000-4000-8000-000000000009",
                     kA.to_string(), kB.to_string()}));
  EXPECT_EQ(std::get<wire::Setting>(projection.at(wire::setting_id(SettingKey::delivery)).value).value,
            wire::Setting::Value(std::string("raw")));
  // The snippet took the place of the hint "first" under the same id, since snippets are walked
  // after hints.
  EXPECT_EQ(std::get<wire::Entry>(projection.at(kB).value),
            (wire::Entry{wire::Entry::Kind::snippet, true, "sig", "Regards"}));
  // A disabled entry is projected like an enabled one, with its flag carried along.
  EXPECT_EQ(std::get<wire::Entry>(projection.at(kA).value),
            (wire::Entry{wire::Entry::Kind::correction, false, "teh", "the"}));
}

// Ids are not kept apart by kind: an entry that carries a setting's record id wins, because
// entries are put into the map after the settings.
TEST(Project, EntryWithASettingIdReplacesTheSetting) {
  Local local = snapshot();
  const auto ui = wire::setting_id(SettingKey::ui_language);
  local.vocabulary.hints = {{ui, "x", true}};
  auto projection = project(local, std::nullopt, {});
  EXPECT_TRUE(std::holds_alternative<wire::Entry>(projection.at(ui).value));
}

// The lists are filled in reverse, which shows that the order comes from entries() and not from
// the order of assignment. Unlike project(), it keeps an entry without an id, paired with an empty
// optional, and a hint leaves the second text empty.
TEST(Entries, ListOrderAndTexts) {
  transcription::VocabularyDocument doc;
  doc.snippets = {{kA, "p", "t", true}};
  doc.corrections = {{std::nullopt, "f", "t2", false}};
  doc.hints = {{kC, "h", true}};
  auto list = entries(doc);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], std::make_pair(std::optional(kC), wire::Entry{wire::Entry::Kind::hint, true, "h", ""}));
  EXPECT_EQ(list[1], std::make_pair(std::optional<base::Uuid>(), wire::Entry{wire::Entry::Kind::correction, false, "f", "t2"}));
  EXPECT_EQ(list[2], std::make_pair(std::optional(kA), wire::Entry{wire::Entry::Kind::snippet, true, "p", "t"}));
}

// Runs the edits in sequence on one document, so each step starts from what the previous one left.
TEST(EntryEdits, UpsertMovesAcrossKindsRemoveAndSort) {
  transcription::VocabularyDocument doc;
  // The two entries without an id are there to show that sorting is stable, and kB stands before
  // kA so that sorting has something to move.
  doc.hints = {{kB, "b", true}, {std::nullopt, "none1", true}, {kA, "a", false}, {std::nullopt, "none2", true}};
  doc.corrections = {{kC, "c", "d", true}};

  // The new kind differs from the old one, so the entry must leave corrections as well as appear
  // in snippets; otherwise one id would live in two lists.
  upsert_entry(doc, kC, wire::Entry{wire::Entry::Kind::snippet, false, "phrase", "text"});
  EXPECT_TRUE(doc.corrections.empty());
  EXPECT_EQ(doc.snippets, (std::vector<SnippetEntry>{{kC, "phrase", "text", false}}));

  // Same kind this time: kB is taken from the front and appended, giving none1, a, none2, b2. The
  // size stays four, so it was replaced and not duplicated.
  upsert_entry(doc, kB, wire::Entry{wire::Entry::Kind::hint, false, "b2", ""});
  EXPECT_EQ(doc.hints.back(), (HintEntry{kB, "b2", false}));
  EXPECT_EQ(doc.hints.size(), 4u);

  // Removing an unknown id reports false and must leave the document equal to its copy.
  auto before = doc;
  EXPECT_FALSE(remove_entry(doc, uuid("0d000000-0000-4000-8000-000000000000")));
  EXPECT_EQ(doc, before);
  EXPECT_TRUE(remove_entry(doc, kC));
  EXPECT_TRUE(doc.snippets.empty());

  // From none1, a, none2, b2 the entries without an id come first in their old order, then kA
  // before kB.
  sort_entries(doc);
  EXPECT_EQ(doc.hints, (std::vector<HintEntry>{{std::nullopt, "none1", true},
                                               {std::nullopt, "none2", true},
                                               {kA, "a", false},
                                               {kB, "b2", false}}));
}

// A provider name that maps to no ProviderId gives nothing, so the caller has to handle a model it
// cannot represent locally.
TEST(Models, ProviderNamesBothWays) {
  EXPECT_EQ(portable_model({ProviderId::grok, "m"}), (wire::Model{"grok", "m"}));
  EXPECT_EQ(local_model({"local", "w"}), (transcription::ModelSelection{ProviderId::local, "w"}));
  EXPECT_EQ(local_model({"azure", "w"}), std::nullopt);
}

// Checking the last enumerator catches a name added or dropped earlier in the table, which would
// shift it. Parsing is case-sensitive.
TEST(Reasons, NamesInOrderAndUnknownRefused) {
  EXPECT_EQ(reason_name(Reason::no_matching_mode), "no_matching_mode");
  EXPECT_EQ(parse_reason("reasoning_not_supported"), Reason::reasoning_not_supported);
  EXPECT_EQ(parse_reason("Unsupported"), std::nullopt);
}

}  // namespace
}  // namespace account_sync::portable
