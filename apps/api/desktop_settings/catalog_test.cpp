/*
 * Checks the embedded catalogue and the readers behind it. The first four tests walk the real
 * documents and pin counts, values and links between them, so changing a document can mean
 * changing numbers here. The last three give small hand-made texts to the readers and the JSON
 * writer, mostly varying one detail at a time from an entry that reads correctly.
 */
#include "apps/api/desktop_settings/catalog.h"

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

namespace {

namespace catalog = desktop_settings::catalog;
using transcription::InputLanguage;

// Evidence lookup compares digests as plain text, so letter case matters: with length 2, "ab"
// passes while "AB" and "abc" fail.
bool lower_hex(const std::string& text, std::size_t length) {
  return text.size() == length &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The compiled-in document agrees with itself: addresses built from their parts, notes by kind.
TEST(LocalCatalogue, CompiledInModelsAreConsistent) {
  const auto& models = catalog::models();
  // Asserted rather than expected, because `front` and `back` below need a list that is not empty.
  ASSERT_EQ(models.size(), 37u);
  EXPECT_EQ(models.front().id, "whisper-base-q5-1");
  EXPECT_EQ(models.back().id, "parakeet-tdt-0-6b-v3");
  std::set<std::string> ids;
  int multilingual = 0, english_only = 0;
  for (const auto& m : models) {
    SCOPED_TRACE(m.id);
    // `insert` reports false for an id already in the set, which is how a duplicate shows up.
    EXPECT_TRUE(ids.insert(m.id).second);
    EXPECT_TRUE(lower_hex(m.sha256, 64));
    EXPECT_TRUE(lower_hex(m.revision, 40));
    // For these models the address ends in a generic file name, so it cannot be built from
    // `file_name` as for the others; ivrit-turbo, for instance, has the file name ivrit-turbo.bin.
    const bool own_file = m.id.starts_with("ivrit-") || m.id == "distil-large-v3-5";
    EXPECT_EQ(m.source_url, "https://models.pellwick.invalid/" + m.source_name + "/resolve/" + m.revision + "/" +
                                (own_file ? "ggml-model.bin" : m.file_name));
    EXPECT_EQ(m.attribution.has_value(), m.id == "parakeet-tdt-0-6b-v3");
    EXPECT_EQ(m.backends, (std::vector<std::string>{"cpu", "vulkan"}));
    EXPECT_EQ(m.qualification, "windows_amd_smoke_tested");
    // The vectors must match in order as well as content. Models that fit neither branch get only
    // the shared checks above: with 37 models, 21 multilingual and 12 English-only, that leaves 4.
    if (m.input_languages == std::vector{InputLanguage::en, InputLanguage::he, InputLanguage::mixed}) {
      ++multilingual;
      EXPECT_EQ(m.notes, "Multilingual. Mixed speech quality must be evaluated separately.");
      EXPECT_EQ(m.startup_language, "auto");
    } else if (m.family.ends_with(".en")) {
      ++english_only;
      EXPECT_EQ(m.notes, "English only.");
      EXPECT_EQ(m.startup_language, "en");
    }
  }
  EXPECT_EQ(multilingual, 21);
  EXPECT_EQ(english_only, 12);
}

TEST(LocalCatalogue, ModelDescriptionsFollowTheCatalogue) {
  const auto& entries = catalog::model_specs();
  ASSERT_EQ(entries.size(), catalog::models().size());
  // Entries are paired by index, so this relies on the size check above and on both lists keeping
  // the same order.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& m = catalog::models()[i];
    EXPECT_EQ(entries[i].id, m.id);
    EXPECT_EQ(entries[i].sha256, m.sha256);
    EXPECT_EQ(entries[i].bytes, m.bytes);
    EXPECT_EQ(entries[i].source_url, m.source_url);
    EXPECT_EQ(entries[i].language, m.startup_language);
  }
  // A model that starts in Hebrew, looked up by id; it also covers `file_name`, which the loop
  // does not compare.
  auto ivrit = std::find_if(entries.begin(), entries.end(), [](const auto& s) { return s.id == "ivrit-turbo"; });
  ASSERT_NE(ivrit, entries.end());
  EXPECT_EQ(ivrit->language, "he");
  EXPECT_EQ(ivrit->file_name, "ivrit-turbo.bin");
  EXPECT_EQ(ivrit->bytes, 1624555275u);
}

TEST(LocalCatalogue, EvidenceOnlyForTheExactDigest) {
  const auto& tiny = *std::find_if(catalog::models().begin(), catalog::models().end(),
                                   [](const auto& m) { return m.id == "whisper-tiny"; });
  const auto* found = catalog::evidence("whisper-tiny", tiny.sha256);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->host, "Windows \xC2\xB7 AMD Ryzen 9 5900XT / Radeon RX 7800 XT");
  // Stops the test before indexes 0 and 3 are used on a shorter list.
  ASSERT_EQ(found->tests.size(), 4u);
  EXPECT_EQ(found->tests[0].language, InputLanguage::he);
  EXPECT_EQ(found->tests[0].backend, "cpu");
  EXPECT_EQ(found->tests[0].elapsed_ms, 931u);
  EXPECT_EQ(found->tests[3].reference_words, 22u);

  // Near misses, each wrong in one respect: a digest of the right length, the right digest with
  // one character added, an id differing only in case, and an unknown id. The second shows that a
  // matching prefix is not enough.
  EXPECT_EQ(catalog::evidence("whisper-tiny", std::string(64, 'f')), nullptr);
  EXPECT_EQ(catalog::evidence("whisper-tiny", tiny.sha256 + "0"), nullptr);
  EXPECT_EQ(catalog::evidence("Whisper-tiny", tiny.sha256), nullptr);
  EXPECT_EQ(catalog::evidence("no-such-model", tiny.sha256), nullptr);
}

// Every recorded entry belongs to a catalogue model and to that model's weights.
TEST(LocalCatalogue, EvidenceMatchesTheCatalogue) {
  for (const auto& m : catalog::models()) {
    const auto* found = catalog::evidence(m.id, m.sha256);
    // A model without evidence is allowed; only recorded evidence is checked.
    if (!found) continue;
    for (const auto& test : found->tests) {
      SCOPED_TRACE(m.id + " " + test.backend);
      EXPECT_NE(std::find(m.input_languages.begin(), m.input_languages.end(), test.language), m.input_languages.end());
      // The expected length depends only on the language: 22 reference words for English, 4 for
      // anything else, mixed speech included.
      EXPECT_EQ(test.reference_words, test.language == InputLanguage::en ? 22u : 4u);
      EXPECT_TRUE(lower_hex(test.receipt_sha256, 64));
    }
  }
}

// The closing brace is left off so that a test can append more keys before closing the object. The
// keys stand in the record's field order, because the JSON form test compares its output with this
// text byte for byte.
constexpr std::string_view kEntry =
    R"({"id":"m","family":"f","display_name":"M","precision":"f16","file_name":"m.bin","source_name":"o/r",)"
    R"("revision":"r","source_url":"https://h/o/r/resolve/r/m.bin","bytes":7,"sha256":"s","license":"mit",)"
    R"("notes":"n","input_languages":["en","mixed"],"startup_language":"en","runtime":"whisper_cpp",)"
    R"("backends":["cpu"],"qualification":"q")";

TEST(LocalCatalogue, ReadingRules) {
  auto entry = [](std::string_view extra) { return "[" + std::string(kEntry) + std::string(extra) + "}]"; };
  // Cuts from the key's opening quote through the next comma, so "bytes" removes `"bytes":7,`. It
  // suits only a key that is followed by another and whose value has no comma; `input_languages`
  // would be cut in the middle of its array.
  auto without = [](std::string_view key) {
    std::string text = "[" + std::string(kEntry) + "}]";
    auto at = text.find("\"" + std::string(key) + "\":");
    auto end = text.find(',', at);
    return text.erase(at, end - at + 1);
  };
  struct Case {
    std::string name, document;
    bool accepted;
  };
  // The replacements count characters: `"bytes":7` is 9 long and `"mixed"` is 7. Each position is
  // found in a second, identical copy of the text, so it also fits the copy being changed.
  const Case cases[] = {
      {"plain", entry(""), true},
      {"unknown key ignored", entry(R"(,"extra":{"any":[1]})"), true},
      {"null attribution", entry(R"(,"attribution":null)"), true},
      {"no bytes", without("bytes"), false},
      {"repeated key", entry(R"(,"notes":"again")"), false},
      {"negative bytes", entry("").replace(entry("").find("\"bytes\":7"), 9, "\"bytes\":-7"), false},
      {"fractional bytes", entry("").replace(entry("").find("\"bytes\":7"), 9, "\"bytes\":7.5"), false},
      {"unknown language", entry("").replace(entry("").find("\"mixed\""), 7, "\"fr\""), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = catalog::read_models(c.document);
    // A mismatch ends the test here, so `front` below is reached only with a list that was read.
    ASSERT_EQ(read.has_value(), c.accepted);
    if (c.accepted) {
      EXPECT_FALSE(read->front().attribution);
    }
  }
}

TEST(LocalCatalogue, JsonFormKeepsFieldOrderAndLeavesOutAbsentAttribution) {
  auto read = catalog::read_models("[" + std::string(kEntry) + R"(,"attribution":null})" + "]");
  ASSERT_TRUE(read.has_value());
  // The null given on input is not written back: the output equals the entry without any
  // attribution key.
  EXPECT_EQ(base::json::to_text(read->front()), std::string(kEntry) + "}");
  // Once set, the field must appear in its declared place, between the license and the notes, not
  // at the end where the input had it.
  read->front().attribution = "by o";
  EXPECT_NE(base::json::to_text(read->front()).find(R"("license":"mit","attribution":"by o","notes")"),
            std::string::npos);
}

TEST(LocalCatalogue, EvidenceReadingRules) {
  const std::string test =
      R"({"sample":"s","language":"he","backend":"cpu","elapsed_ms":1,"word_errors":0,"reference_words":4,)"
      R"("receipt_sha256":"r"})";
  auto entry = [&](std::string_view digest) {
    return R"({"model_sha256":")" + std::string(digest) + R"(","host":"h","date":"d","scope":"s","tests":[)" + test +
           "]}";
  };
  // Three entries under two ids: "m" comes first with digest "a" and last with "c", so the map
  // holds 2 entries and "m" keeps "c".
  auto later = catalog::read_evidence(R"({"m":)" + entry("a") + R"(,"n":)" + entry("b") + R"(,"m":)" + entry("c") +
                                      "}");
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(later->size(), 2u);
  EXPECT_EQ(later->at("m").model_sha256, "c");
  // Removes the 11 characters of `"host":"h",` to show that a missing field is refused.
  EXPECT_FALSE(catalog::read_evidence(R"({"m":)" + entry("a").replace(entry("a").find("\"host\":\"h\","), 11, "") +
                                      "}")
                   .has_value());
  std::string repeated = entry("a");
  // Replacing zero characters inserts the text, giving the smoke test a second "sample". Keeping
  // the later value applies to model ids only; inside a record a repeated key is refused.
  repeated.replace(repeated.find("\"backend\""), 0, R"("sample":"t",)");
  EXPECT_FALSE(catalog::read_evidence(R"({"m":)" + repeated + "}").has_value());
}

}  // namespace
