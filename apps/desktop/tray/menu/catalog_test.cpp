/*
 * Checks how a setup view becomes the engines, languages, keys and model note of the tray menu,
 * and how capture state and a page snapshot become a phase. Small builders produce the local
 * models, cloud providers and the view; a catalogue test fills a view, passes it to catalog() and
 * inspects the resulting choices by position or by id. The phase test is separate: it builds JSON
 * snapshots and runs a table of inputs through phase_of(). The tests share no state, so they can
 * run in any order.
 */
#include "apps/desktop/tray/menu/catalog.h"

#include <gtest/gtest.h>

namespace shell::tray {
namespace {

using desktop_settings::credentials::CredentialStatus;
using transcription::InputLanguage;
using transcription::ProviderId;
namespace weights = local_stt::managed::weights;

// Fields not set here keep the defaults of ModelView, so a test that needs another one must set it
// on the returned value.
desktop_settings::ModelView local(std::string id, std::string name, local_stt::managed::WeightsState state,
                                  bool selected = false) {
  desktop_settings::ModelView m;
  m.id = std::move(id);
  m.display_name = std::move(name);
  m.weights = std::move(state);
  m.selected = selected;
  return m;
}

// The credential state is a required argument because availability and the stored flag of a key
// both depend on it; selected can be left out.
desktop_settings::CloudView cloud(ProviderId provider, std::vector<std::string> models, CredentialStatus key,
                                  bool selected = false) {
  desktop_settings::CloudView c;
  c.provider = provider;
  c.models = std::move(models);
  c.credential = key;
  c.selected = selected;
  return c;
}

// Starts from the default settings and overrides just the input language and the selection. Models
// and cloud providers are left for the test to fill in, so a view used as returned has neither.
desktop_settings::SetupView view(InputLanguage input, transcription::ModelSelection selection) {
  desktop_settings::SetupView v;
  v.settings = desktop_settings::default_settings();
  v.settings.transcription.input_language = input;
  v.settings.transcription.selection = std::move(selection);
  return v;
}

// The pointer refers into c.engines, so the catalogue must outlive it and stay unchanged. An id
// that is not found gives null, which a caller has to rule out before dereferencing.
const Choice* engine(const Catalogue& c, std::string_view id) {
  for (const auto& e : c.engines)
    if (e.id == id) return &e;
  return nullptr;
}

TEST(TrayCatalog, SentenceNamesZeroToThreeLanguages) {
  struct Case {
    std::vector<InputLanguage> in;
    std::string out;
  };
  // Covers the joining rules by length: no language gives an empty text, one stands alone, two are
  // joined by "and", and three take a comma before the last pair with no comma in front of "and".
  for (const auto& c : {Case{{}, ""}, Case{{InputLanguage::en}, "English"},
                        Case{{InputLanguage::he, InputLanguage::mixed}, "Hebrew and mixed speech"},
                        Case{{InputLanguage::en, InputLanguage::he, InputLanguage::mixed},
                             "English, Hebrew and mixed speech"}})
    EXPECT_EQ(sentence(c.in), c.out);
}

// These names form parts of menu ids such as "openai:whisper-1", so a changed spelling would alter
// the ids as well as the JSON.
TEST(TrayCatalog, NamesAreTheJsonTexts) {
  EXPECT_EQ(name(ProviderId::openrouter), "openrouter");
  EXPECT_EQ(name(InputLanguage::mixed), "mixed");
  EXPECT_EQ(name(transcription::TextLanguage::he), "he");
}

TEST(TrayCatalog, LocalModelsFirstWithWhyTheyCannotBeChosen) {
  // Mixed input is what makes the English-only model unsuitable below, although its weights are
  // installed.
  auto v = view(InputLanguage::mixed, {ProviderId::local, "whisper-base"});
  v.models = {local("whisper-base", "Whisper Base", weights::Installed{}, true),
              local("whisper-base-en", "Whisper Base English", weights::Installed{}),
              local("whisper-tiny", "Tiny", weights::NotInstalled{}), local("whisper-large-v1", "Large", weights::Downloading{}),
              local("whisper-large-v2-q5-0", "Large 2", weights::Verifying{}),
              local("whisper-large-v2-q8-0", "Large 2 q8", weights::Failed{})};
  v.cloud = {cloud(ProviderId::openai, {"whisper-1"}, CredentialStatus::environment)};
  const auto c = catalog(v);
  // Six local models and one cloud model. The assertion stops the test here on a mismatch, because
  // the indexing below would otherwise run past the end.
  ASSERT_EQ(c.engines.size(), 7u);
  // The values are id, label, summary, detail, selected and available. A usable local model shows
  // its display name in both label and summary and has an empty detail, since there is no reason
  // to give.
  EXPECT_EQ(c.engines[0], (Choice{"local:whisper-base", "Whisper Base", "Whisper Base", "", true, true}));
  // Mixed speech with an English-only model installed.
  EXPECT_EQ(c.engines[1].detail, "English only");
  EXPECT_FALSE(c.engines[1].available);
  EXPECT_EQ(c.engines[2].detail, "Not downloaded");
  EXPECT_EQ(c.engines[3].detail, "Downloading");
  EXPECT_EQ(c.engines[4].detail, "Verifying");
  EXPECT_EQ(c.engines[5].detail, "Download failed");
  // Indexes 2 to 5 are the models whose weights are not installed; the index is printed to tell
  // which one failed.
  for (int i = 2; i < 6; ++i) EXPECT_FALSE(c.engines[i].available) << i;
  // The cloud entry comes last, after even those local models that cannot be chosen.
  EXPECT_EQ(c.engines[6].id, "openai:whisper-1");
  // The note uses the model id, not the display name "Whisper Base", and lists what the model can
  // transcribe rather than the chosen input language.
  EXPECT_EQ(c.model_note, "whisper-base transcribes English, Hebrew and mixed speech.");
}

TEST(TrayCatalog, CloudModelsNeedAKeyAndTheRightLanguages) {
  auto v = view(InputLanguage::he, {ProviderId::grok, "grok-voice-transcribe-2.0"});
  // Three credential states side by side: absent, stored and unreadable. Only grok has a usable
  // key, so only there can the language be the reason for refusal.
  v.cloud = {cloud(ProviderId::openai, {"whisper-1", "gpt-4o-transcribe"}, CredentialStatus::absent),
             cloud(ProviderId::grok, {"grok-voice-transcribe-2.0"}, CredentialStatus::protected_store, true),
             cloud(ProviderId::gemini, {"gemini-3.8-flash"}, CredentialStatus::unreadable)};
  const auto c = catalog(v);
  const auto* whisper = engine(c, "openai:whisper-1");
  ASSERT_NE(whisper, nullptr);
  // The label carries the provider's name, while the summary is the bare model id.
  EXPECT_EQ(whisper->label, "OpenAI · whisper-1");
  EXPECT_EQ(whisper->summary, "whisper-1");
  EXPECT_EQ(whisper->detail, "Needs a key");
  EXPECT_FALSE(whisper->available);
  // The key belongs to the provider, so its second model is held back for the same reason as the
  // first.
  EXPECT_EQ(engine(c, "openai:gpt-4o-transcribe")->detail, "Needs a key");
  // A key that cannot be read counts the same as one that is absent.
  EXPECT_EQ(engine(c, "gemini:gemini-3.8-flash")->detail, "Needs a key");
  // Hebrew with an English-only cloud model that has a key.
  const auto* grok = engine(c, "grok:grok-voice-transcribe-2.0");
  EXPECT_EQ(grok->detail, "English only");
  EXPECT_FALSE(grok->available);
  // Being selected does not depend on being available: the current selection stays marked even
  // when it cannot be chosen for this language.
  EXPECT_TRUE(grok->selected);
  // One key entry per provider, in the order of v.cloud, however many models it has: openai has
  // two models and one entry. Unreadable counts as not stored.
  EXPECT_EQ(c.keys, (std::vector<Key>{{"openai", "OpenAI", false}, {"grok", "Grok", true}, {"gemini", "Gemini", false}}));
  EXPECT_EQ(c.model_note, "grok-voice-transcribe-2.0 transcribes English.");
}

TEST(TrayCatalog, LanguagePresetsAndAnEmptyModelNote) {
  // A model the catalogue has no capability for: no note.
  auto v = view(InputLanguage::he, {ProviderId::openrouter, "some-model"});
  const auto c = catalog(v);
  EXPECT_EQ(c.model_note, "");
  // There are three presets even though the view has no models and no cloud providers; the size is
  // asserted before indexing.
  ASSERT_EQ(c.languages.size(), 3u);
  EXPECT_EQ(c.languages[0].id, "en");
  EXPECT_EQ(c.languages[1].id, "he");
  EXPECT_EQ(c.languages[1].summary, c.languages[1].label);
  // The selected preset follows the view's input language, here Hebrew.
  EXPECT_TRUE(c.languages[1].selected);
  EXPECT_FALSE(c.languages[0].selected);
  // With an English-only model only the English preset can be chosen.
  auto en_only = view(InputLanguage::en, {ProviderId::grok, "grok-voice-transcribe-2.0"});
  const auto e = catalog(en_only);
  EXPECT_TRUE(e.languages[0].available);
  EXPECT_FALSE(e.languages[1].available);
  EXPECT_FALSE(e.languages[2].available);
}

TEST(TrayPhase, FromCaptureStartAndSnapshot) {
  using base::json::Value;
  // The defaults give a session "s1" and leave audio_saved out of the object. A null session is
  // still written as a key with a null value, which differs from an absent key.
  auto snap = [](Value state, Value session = "s1", Value saved = nullptr) {
    Value o = Value::object();
    o["state"] = std::move(state);
    o["session_id"] = std::move(session);
    if (!saved.is_null()) o["audio_saved"] = std::move(saved);
    return o;
  };
  struct Case {
    const char* what;
    PhaseInputs in;
    PhaseResult want;
  };
  // Stands in for the paste check and answers yes for session "s1" only, so the "s2" rows exercise
  // the other answer.
  auto sent_s1 = std::function<bool(std::string_view)>([](std::string_view s) { return s == "s1"; });
  using Snap = std::optional<Value>;
  // recording, pending, snapshot, dismissed, paste check
  auto in = [](bool recording, bool pending, Snap snapshot, Snap dismissed = std::nullopt,
               std::function<bool(std::string_view)> sent = nullptr) {
    return PhaseInputs{recording, pending, std::move(snapshot), std::move(dismissed), std::move(sent)};
  };
  // The rows fix the precedence. An active capture wins over an error, and a pending start wins
  // over idle or an unreadable state. A dismissal works by session: an error in "s1" dismissed as
  // "s1" gives Ready, while one in "s2" still gives Failed. Saved audio is reported even for a
  // dismissed error, but only when the flag is a real boolean, so "yes" counts as false.
  const Case cases[] = {
      {"no snapshot, nothing recording", in(false, false, {}), {Phase::Starting, false}},
      {"no snapshot, recording", in(true, false, {}), {Phase::Recording, false}},
      {"state a number", in(false, false, snap(3)), {Phase::Ready, false}},
      {"state a number, pending", in(false, true, snap(3)), {Phase::Opening, false}},
      {"capturing, capture idle", in(false, false, snap("capturing")), {Phase::Recording, false}},
      {"capture active over an error", in(true, false, snap("error")), {Phase::Recording, false}},
      {"requesting", in(false, false, snap("requesting")), {Phase::Opening, false}},
      {"pending over idle", in(false, true, snap("idle")), {Phase::Opening, false}},
      {"error dismissed", in(false, false, snap("error", "s1", true), Value("s1")), {Phase::Ready, true}},
      {"error in another session", in(false, false, snap("error", "s2"), Value("s1")), {Phase::Failed, false}},
      {"error, saved audio", in(false, false, snap("error", "s2", true)), {Phase::Failed, true}},
      {"audio_saved not a boolean", in(false, false, snap("error", "s2", "yes")), {Phase::Failed, false}},
      {"transcribing, pasted", in(false, false, snap("transcribing"), {}, sent_s1), {Phase::Ready, false}},
      {"transcribing, not pasted", in(false, false, snap("transcribing", "s2"), {}, sent_s1), {Phase::Working, false}},
      {"transcribing, no session", in(false, false, snap("transcribing", nullptr), {}, sent_s1), {Phase::Working, false}},
      {"saving", in(false, false, snap("saving")), {Phase::Working, false}},
      {"queued", in(false, false, snap("queued")), {Phase::Working, false}},
      {"success", in(false, false, snap("success")), {Phase::Ready, false}},
      {"idle", in(false, false, snap("idle")), {Phase::Ready, false}},
  };
  // The row's description is printed on failure, as the loop alone would not tell which case
  // broke.
  for (const auto& c : cases) EXPECT_EQ(phase_of(c.in), c.want) << c.what;
}

}  // namespace
}  // namespace shell::tray
