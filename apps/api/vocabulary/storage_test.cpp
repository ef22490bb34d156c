/*
 * Exercises the dictionary's storage and HTTP behaviour against real files in a temporary folder.
 * Apart from the path lookup, the tests send requests through the router and then compare three
 * things: the answer, the bytes on disk and the local-change counter. Files written directly by a
 * test stand for content that a save would refuse or that has an older form. The later tests also
 * build the portable file from a saved dictionary, to tie the limit on saves to the limit on
 * exports.
 */
#include "apps/api/vocabulary/storage.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>

#include "apps/api/account_sync/portable/portable.h"
#include "apps/api/account_sync/wire/backup.h"
#include "apps/api/http/answer.h"
#include "apps/api/vocabulary/routes.h"
#include "apps/api/vocabulary/validate.h"
#include "base/fs/atomic_file.h"
#include "base/fs/folder.h"
#include "base/fs/read.h"
#include "base/fs/status.h"
#include "base/json/document.h"
#include "base/sha256.h"
#include "base/testing/temp_dir.h"

namespace vocabulary::storage {
namespace {

using base::json::Value;
using transcription::CorrectionEntry;
using transcription::HintEntry;
using transcription::SnippetEntry;
using transcription::Vocabulary;

// expect_error compares these literal texts in full, so a change of wording in the answers has to
// be made here too.
constexpr const char* kUnavailable =
    "Vocabulary storage is unavailable; previously saved settings were not intentionally removed.";
constexpr const char* kLimits =
    "Use nonblank entries without NUL characters, at most 200 per category, 8192 UTF-8 bytes per value and 256 KiB "
    "total.";
constexpr const char* kIdentity = "Each dictionary entry needs its own identity.";
constexpr const char* kBadBody = "Expected a v1 vocabulary JSON envelope within the 256 KiB request limit.";
constexpr const char* kConflict = "The dictionary changed since it was loaded; nothing was saved.";

// The route over a store in a fresh folder, driven request by request as the application router
// hands them over.
class VocabularyRouteTest : public ::testing::Test {
 protected:
  http::Response get() { return call("GET", ""); }

  http::Response put(std::string body, std::optional<std::string> if_match = std::nullopt,
                     std::string content_type = "application/json") {
    return call("PUT", std::move(body), std::move(if_match), std::move(content_type));
  }
  http::Response put(const VocabularyDocument& document, std::optional<std::string> if_match = std::nullopt) {
    return put(transcription::envelope_text(document), std::move(if_match));
  }

  // A nullopt if_match leaves the header out, while an empty string sends it with an empty value;
  // the two lead to different results in write. An empty content_type likewise leaves its header
  // out.
  http::Response call(std::string method, std::string body, std::optional<std::string> if_match = std::nullopt,
                      std::string content_type = "application/json") {
    http::Request request;
    request.method = std::move(method);
    request.path = "/api/v1/vocabulary";
    if (!content_type.empty()) request.headers.set("content-type", std::move(content_type));
    if (if_match) request.headers.set("if-match", *if_match);
    request.body = http::buffer_body(std::move(body));
    return router.handle(request);
  }

  static Value data(const http::Response& r) { return Value::parse(r.body)["data"]; }
  static VocabularyDocument document(const http::Response& r) {
    auto read = base::json::read<transcription::Envelope<VocabularyDocument>>(r.body);
    // EXPECT is used because gtest's ASSERT macros work only in functions returning void. A body
    // that cannot be read fails the test but still yields an empty document, so the caller goes on
    // with a valid value.
    EXPECT_TRUE(read.has_value()) << r.body;
    return read ? read->data : VocabularyDocument{};
  }

  void write_file(std::string_view bytes) {
    // The folder has to be made first, since the fixture's path lies in a data folder that does
    // not exist yet. A failed ASSERT here leaves this helper and not the test that called it.
    ASSERT_TRUE(base::fs::make_private_dir(path.parent_path()));
    ASSERT_TRUE(base::fs::write_file_atomically(path, bytes));
  }
  // Gives nullopt for a file that is missing and also for one that cannot be checked or read, so
  // tests can compare the result directly with the expected bytes.
  std::optional<std::string> file() {
    auto present = base::fs::is_present(path);
    if (!present || !*present) return std::nullopt;
    auto bytes = base::fs::read_file(path);
    return bytes ? std::optional(*bytes) : std::nullopt;
  }

  // The answer is the error envelope with this status, code and message, and no retry-after.
  static void expect_error(const http::Response& r, int status, std::string_view code, std::string_view message) {
    EXPECT_EQ(r.status, status) << r.body;
    auto body = Value::parse(r.body);
    EXPECT_EQ(body["api_version"], "1");
    EXPECT_EQ(body["error"]["code"], code);
    EXPECT_EQ(body["error"]["message"], message);
    // Checked for storage_failed too, although that error is marked retryable. An error also
    // carries no tag, as it has no document that a later save could be based on.
    EXPECT_FALSE(r.headers.has("retry-after"));
    EXPECT_FALSE(r.headers.has("etag"));
  }

  // The order of these members matters: each is initialized from those above it, the path from
  // dir, the store from path and changes, the router from store. Destruction runs in reverse, so
  // the temporary folder goes last.
  base::testing::TempDir dir;
  std::filesystem::path path = dir / "data/vocabulary.json";
  std::shared_ptr<account_sync::ChangeCounter> changes = std::make_shared<account_sync::ChangeCounter>();
  std::shared_ptr<VocabularyStore> store = std::make_shared<VocabularyStore>(path, changes);
  http::Router router = routes_with_store(store);
};

VocabularyDocument sample() {
  // No entry has an id, so whoever stores this document must assign them. One hint is disabled,
  // which lets a test see that the flag survives the round trip.
  VocabularyDocument d;
  d.hints = {{std::nullopt, "Quillo", true}, {std::nullopt, "Pellwick", false}};
  d.corrections = {{std::nullopt, "teh", "the", true}};
  d.snippets = {{std::nullopt, "my address", "12 Main St", true}};
  return d;
}

TEST(VocabularyPath, FirstSetVariableWins) {
  struct Case {
    std::map<std::string, std::string> env;
    std::filesystem::path expected;
  };
  // The first four cases set two variables at once, so the result shows which one has precedence;
  // the last two reach the HOME and .data fallbacks.
  const std::vector<Case> cases = {
      {{{"QUILLO_VOCABULARY_PATH", "/v/words.json"}, {"QUILLO_DATA_DIR", "/d"}}, "/v/words.json"},
      {{{"QUILLO_DATA_DIR", "/d"}, {"XDG_DATA_HOME", "/x"}}, "/d/vocabulary.json"},
      {{{"QUILLO_DATA_DIR", ""}, {"HOME", "/h"}}, "vocabulary.json"},  // set, though empty
      {{{"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/x/vantel-quillo/vocabulary.json"},
      {{{"HOME", "/h"}}, "/h/.local/share/vantel-quillo/vocabulary.json"},
      {{}, ".data/vantel-quillo/vocabulary.json"},
  };
  for (const auto& c : cases) {
    // An unset name gives nullopt and an empty value gives an empty string, the distinction on
    // which the third case depends.
    auto env = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      return it == c.env.end() ? std::nullopt : std::optional(it->second);
    };
    EXPECT_EQ(configured_path(env), c.expected);
  }
}

TEST_F(VocabularyRouteTest, MissingFileIsTheEmptyDocumentAndCreatesNothing) {
  auto r = get();
  ASSERT_EQ(r.status, 200) << r.body;
  // The exact text matters, not just its meaning: the tag is a hash of the same compact JSON
  // without the envelope, so a different key order or spacing would change every tag.
  EXPECT_EQ(r.body, R"({"api_version":"1","data":{"hints":[],"corrections":[],"snippets":[]}})");
  EXPECT_EQ(r.headers.get("etag"),
            "\"v1-" + base::sha256_hex(R"({"hints":[],"corrections":[],"snippets":[]})") + "\"");
  // Two quotes, the three characters v1- and 64 hex digits make 69.
  EXPECT_EQ(r.headers.get("etag").size(), 69u);
  EXPECT_FALSE(file());
  // An empty document has no entries that need ids, so load returns before it writes anything.
  EXPECT_EQ(changes->local_changes(), 0u);
}

TEST_F(VocabularyRouteTest, EntriesWithoutIdsGetThemOnceAndKeepThem) {
  // Written past the store, so the counter is still 0 and the 1 expected below comes from load
  // writing the ids back.
  write_file(base::json::to_text(sample()));
  auto first = get();
  ASSERT_EQ(first.status, 200) << first.body;
  auto answered = document(first);
  for (const auto& id : answered.ids()) EXPECT_TRUE(id.has_value());
  EXPECT_EQ(answered.hints[1].enabled, false);
  EXPECT_EQ(file(), base::json::to_text(answered));
  EXPECT_EQ(changes->local_changes(), 1u);

  // The ids are now on disk, so this read has nothing to assign. Fresh ids on each read would
  // change the tag every time, and no conditional save could ever match.
  auto second = get();
  EXPECT_EQ(second.body, first.body);
  EXPECT_EQ(second.headers.get("etag"), first.headers.get("etag"));
  EXPECT_EQ(changes->local_changes(), 1u);
}

TEST_F(VocabularyRouteTest, LegacyFileIsConvertedToTheDocumentForm) {
  // The plain form has neither ids nor enabled flags, so parse fails on the document form and
  // falls back to the conversion.
  write_file(R"({"hints":["Quillo"],"corrections":[{"from":"teh","to":"the"}],"snippets":[{"phrase":"sig","text":"Regards"}]})");
  auto r = get();
  ASSERT_EQ(r.status, 200) << r.body;
  auto d = document(r);
  ASSERT_EQ(d.hints.size(), 1u);
  EXPECT_TRUE(d.hints[0].enabled && d.hints[0].id);
  EXPECT_TRUE(d.corrections[0].enabled && d.corrections[0].id);
  EXPECT_TRUE(d.snippets[0].enabled && d.snippets[0].id);
  EXPECT_EQ(d.active(), (Vocabulary{{"Quillo"}, {{"teh", "the"}}, {{"sig", "Regards"}}}));
  // The single GET has also replaced the plain file, because assigning ids to the converted
  // entries makes load write the document form.
  EXPECT_EQ(file(), base::json::to_text(d));
}

TEST_F(VocabularyRouteTest, LegacyFileThatIdsWouldPushOverTheLimitIsAnsweredWithoutIds) {
  // 600 entries: their ids add about 25 KB to a document just under the limit.
  Vocabulary plain;
  for (int i = 0; i < 200; ++i) {
    plain.hints.push_back("h");
    plain.corrections.push_back({"f", "t"});
    plain.snippets.push_back({"p", "s"});
  }
  // Measures the converted document, not the plain text, because load validates the converted
  // form, which is longer by its enabled flags.
  auto size = [&] { return base::json::to_text(VocabularyDocument::from_vocabulary(plain)).size(); };
  // Leaves the document 1000 bytes under the limit. The ids would add 600 times 44, or 26,400
  // bytes, so the version with ids fails validation and load falls back to the one without.
  auto missing = kMaxDocumentBytes - 1000 - size();
  for (auto& hint : plain.hints) {
    // The filler is spread over the hints because a single value may have at most 8192 bytes; 4000
    // more on a one-byte hint stays well below that.
    auto add = std::min<std::size_t>(missing, 4000);
    hint.append(add, 'h');
    missing -= add;
  }
  ASSERT_LE(size(), kMaxDocumentBytes);
  const auto legacy = base::json::to_text(plain);
  write_file(legacy);

  auto r = get();
  ASSERT_EQ(r.status, 200) << r.body;
  auto d = document(r);
  EXPECT_EQ(d, VocabularyDocument::from_vocabulary(plain));
  EXPECT_EQ(file(), legacy);
  EXPECT_EQ(changes->local_changes(), 0u);
}

TEST_F(VocabularyRouteTest, UnusableFileIsReportedAndKeptByEverySave) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The cases fail at different steps of read_document: the first on length before any parsing,
  // the next two in parse, the last in validate_document. All must look the same to the client.
  const std::vector<Case> cases = {
      {"one byte too long", std::string(kMaxDocumentBytes + 1, ' ')},
      {"not JSON", "{\"hints\":["},
      {"neither form", R"({"hints":[],"corrections":[]})"},
      {"breaks the limits", R"({"hints":["  "],"corrections":[],"snippets":[]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(c.bytes);
    expect_error(get(), 500, "storage_failed", kUnavailable);
    // A save with or without a tag refuses to replace what it could not read.
    expect_error(put(sample()), 500, "storage_failed", kUnavailable);
    // This tag matches nothing, yet the answer is 500 and not 412: the stored file is read before
    // tags are compared, and its failure ends the save.
    expect_error(put(sample(), "\"v1-0\""), 500, "storage_failed", kUnavailable);
    EXPECT_EQ(file(), c.bytes);
    EXPECT_EQ(changes->local_changes(), 0u);
  }
}

// Earlier builds stored texts of only U+FEFF, which sync and the portable file count as blank.
// Such an entry, left as it is, must not block the saves of the screen, which sends the whole
// document; a text the save adds or changes is held to the rule and named when it breaks it.
TEST_F(VocabularyRouteTest, AnEntryOfOnlyUFeffFromAnOlderSaveBlocksNoSaveThatLeavesItAsItIs) {
  // Every entry already has an id, so the GET does not rewrite the file. That is why the refused
  // cases can compare the file with this text byte for byte, escapes included.
  const std::string stored =
      R"({"hints":[{"id":"1b4e28ba-2fa1-41d2-883f-0016d3cca427","text":"\ufeff","enabled":true},)"
      R"({"id":"2b4e28ba-2fa1-41d2-883f-0016d3cca427","text":"Quillo","enabled":true}],)"
      R"("corrections":[{"id":"3b4e28ba-2fa1-41d2-883f-0016d3cca427","from":"teh","to":"\ufeff","enabled":true}],)"
      R"("snippets":[]})";
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* name;
    std::function<void(VocabularyDocument&)> edit;
    // The number in a message counts from 1 within its kind in the document as sent: a hint added
    // after the two stored ones is Word 3.
    const char* refusal;  // nullptr: saved
  };
  // An old invisible text is tolerated only under its own id. Swapping the two hints still saves,
  // since the entry keeps its id, while the same text in a new entry or under a fresh id counts as
  // new and is refused.
  const std::vector<Case> cases = {
      {"unchanged", [](auto&) {}, nullptr},
      {"an unrelated word added", [](auto& d) { d.hints.push_back({std::nullopt, "Ziduvid", true}); }, nullptr},
      {"the entry turned off and moved", [](auto& d) {
         std::swap(d.hints[0], d.hints[1]);
         d.hints[1].enabled = false;
       },
       nullptr},
      {"the correction's heard text changed", [](auto& d) { d.corrections[0].from = "hte"; }, nullptr},
      {"the entry mended", [](auto& d) { d.hints[0].text = "Pellwick"; }, nullptr},
      {"the entry removed", [](auto& d) { d.hints.erase(d.hints.begin()); }, nullptr},
      {"its text changed to another invisible one", [&](auto& d) { d.hints[0].text = bom + " " + bom; },
       "Word 1 (text) has only invisible characters. Type some text or delete it."},
      {"its text given to a new entry", [&](auto& d) { d.hints.push_back({std::nullopt, bom, true}); },
       "Word 3 (text) has only invisible characters. Type some text or delete it."},
      {"its text under a new id", [&](auto& d) { d.corrections[0].id = base::Uuid::v4(); },
       "Correction 1 (to) has only invisible characters. Type some text or delete it."},
      {"a new snippet's text", [&](auto& d) { d.snippets.push_back({std::nullopt, "p", bom + "\n", true}); },
       "Snippet 1 (text) has only invisible characters. Type some text or delete it."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(stored);
    auto loaded = get();
    ASSERT_EQ(loaded.status, 200) << loaded.body;
    auto next = document(loaded);
    c.edit(next);
    // Sending the tag just loaded rules out a 412, so the outcome depends on the rule alone.
    auto answer = put(next, std::string(loaded.headers.get("etag")));
    if (c.refusal == nullptr) {
      EXPECT_EQ(answer.status, 200) << answer.body;
      EXPECT_EQ(file(), base::json::to_text(document(answer)));
    } else {
      expect_error(answer, 422, "invalid_request", c.refusal);
      EXPECT_EQ(file(), stored);
    }
  }
  // What the export is held to is unchanged: the stored entry still keeps it from a portable file.
  write_file(stored);
  EXPECT_EQ(validate_save(*store->read_document()), std::unexpected(limits_error()));
}

TEST_F(VocabularyRouteTest, IfMatchDecidesWhetherASaveHappens) {
  auto loaded = get();
  ASSERT_EQ(loaded.status, 200);
  const std::string empty_tag(loaded.headers.get("etag"));

  auto unconditional = put(sample());
  ASSERT_EQ(unconditional.status, 200) << unconditional.body;
  auto saved = document(unconditional);
  for (const auto& id : saved.ids()) EXPECT_TRUE(id.has_value());
  // The tag answered is the tag of the bytes on disk, and of the following GET.
  const std::string tag1(unconditional.headers.get("etag"));
  EXPECT_EQ(tag1, "\"v1-" + base::sha256_hex(*file()) + "\"");
  EXPECT_EQ(get().headers.get("etag"), tag1);

  // This second save changes the stored document, so tag1, valid until now, becomes one of the
  // stale tags below.
  saved.hints.push_back({std::nullopt, "Ziduvid", true});
  auto conditional = put(saved, tag1);
  ASSERT_EQ(conditional.status, 200) << conditional.body;
  const auto stored = *file();

  // Tags are compared as plain text, so the star, the weak form with W/ and the empty value are
  // refused just like an outdated tag.
  for (std::string stale : {empty_tag, tag1, std::string(), std::string("*"), "W/" + tag1}) {
    SCOPED_TRACE(stale);
    expect_error(put(sample(), stale), 412, "idempotency_conflict", kConflict);
  }
  EXPECT_EQ(file(), stored);
  // The control character is caught in write before the body is read or tags are compared, hence
  // 400 and not 412.
  expect_error(put(sample(), "\"v1-\x01\""), 400, "invalid_request", "Invalid If-Match header.");
  // One for each of the two successful saves; the refused ones add nothing.
  EXPECT_EQ(changes->local_changes(), 2u);
}

TEST_F(VocabularyRouteTest, OfTwoSavesWithTheSameTagOnlyOneWins) {
  const std::string tag0(get().headers.get("etag"));
  // Each thread writes its own element, so the vector needs no lock. The jthreads join at the end
  // of the block, before the statuses are read.
  std::vector<int> statuses(2);
  {
    std::jthread a([&] { statuses[0] = put(sample(), tag0).status; });
    std::jthread b([&] { statuses[1] = put(sample(), tag0).status; });
  }
  // Either thread may come first, so the statuses are compared without order. The loser waits for
  // the store lock, then reads the winner's document, whose tag is no longer tag0.
  EXPECT_EQ(std::multiset<int>(statuses.begin(), statuses.end()), (std::multiset<int>{200, 412}));
}

TEST_F(VocabularyRouteTest, RefusedBodiesWriteNothing) {
  // Builds a whole request body with the given number of entries per kind. Corrections and
  // snippets use the value twice, so many(200, 200, 200, 100) carries 1000 texts, or 100,000 bytes
  // of text.
  auto many = [](std::size_t hints, std::size_t corrections, std::size_t snippets, std::size_t value_bytes) {
    VocabularyDocument d;
    const std::string v(value_bytes, 'v');
    for (std::size_t i = 0; i < hints; ++i) d.hints.push_back({std::nullopt, v, true});
    for (std::size_t i = 0; i < corrections; ++i) d.corrections.push_back({std::nullopt, v, v, true});
    for (std::size_t i = 0; i < snippets; ++i) d.snippets.push_back({std::nullopt, v, v, true});
    return transcription::envelope_text(d);
  };
  const auto id = base::Uuid::v4().to_string();
  const std::string entry_without_enabled = R"({"api_version":"1","data":{"hints":[{"text":"a"}],"corrections":[],"snippets":[]}})";
  const std::string unlisted_key =
      R"({"api_version":"1","data":{"hints":[{"text":"a","enabled":true,"note":"x"}],"corrections":[],"snippets":[]}})";
  const std::string legacy = R"({"api_version":"1","data":{"hints":["a"],"corrections":[],"snippets":[]}})";
  const std::string blank_disabled =
      R"({"api_version":"1","data":{"hints":[{"text":" \u3000","enabled":false}],"corrections":[],"snippets":[]}})";
  // Blank to sync and the portable file too, so the dictionary refuses it where it would be kept.
  const std::string bom_only =
      R"({"api_version":"1","data":{"hints":[{"text":"a","enabled":true}],"corrections":[],"snippets":[{"phrase":"p","text":"\ufeff \ufeff","enabled":true}]}})";
  const std::string nul_value =
      R"({"api_version":"1","data":{"hints":[],"corrections":[{"from":"a\u0000","to":"b","enabled":true}],"snippets":[]}})";
  const std::string same_id_across_kinds = R"({"api_version":"1","data":{"hints":[{"id":")" + id +
                                           R"(","text":"a","enabled":true}],"corrections":[],"snippets":[{"id":")" +
                                           id + R"(","phrase":"p","text":"t","enabled":false}]}})";
  const std::string reserved_id =
      R"({"api_version":"1","data":{"hints":[{"id":"00000000-0000-4000-8000-00000000002a","text":"a","enabled":true}],"corrections":[],"snippets":[]}})";
  std::string oversized = legacy;
  // The spaces go in before the closing brace, where JSON allows them, and bring the body to
  // exactly one byte over the limit. The legacy form alone would give 400, so the 413 shows that
  // the length was caught first.
  oversized.insert(oversized.size() - 1, std::string(kMaxDocumentBytes + 1 - oversized.size(), ' '));
  ASSERT_EQ(oversized.size(), kMaxDocumentBytes + 1);

  struct Case {
    const char* name;
    std::string body;
    std::string content_type;
    int status;
    const char* message;
  };
  // The status tells how far a body got: 413 for its length, 400 when it cannot be read as a v1
  // envelope of the document form, 422 when it was read but breaks a rule on its content.
  const std::vector<Case> cases = {
      {"body of 262,145 bytes", oversized, "application/json", 413, kBadBody},
      {"entry without enabled", entry_without_enabled, "application/json", 400, kBadBody},
      {"unlisted key", unlisted_key, "application/json", 400, kBadBody},
      {"legacy form", legacy, "application/json", 400, kBadBody},
      {"not JSON", "{", "application/json", 400, kBadBody},
      {"no envelope", R"({"hints":[],"corrections":[],"snippets":[]})", "application/json", 400, kBadBody},
      {"text content type", legacy, "text/plain", 400, kBadBody},
      {"blank disabled hint", blank_disabled, "application/json", 422, kLimits},
      {"snippet text of U+FEFF and a space", bom_only, "application/json", 422,
       "Snippet 1 (text) has only invisible characters. Type some text or delete it."},
      {"NUL in a value", nul_value, "application/json", 422, kLimits},
      {"201 snippets", many(0, 0, 201, 1), "application/json", 422, kLimits},
      {"value of 8193 bytes", many(1, 0, 0, 8193), "application/json", 422, kLimits},
      {"same id across kinds", same_id_across_kinds, "application/vnd.quillo+json", 422, kIdentity},
      {"reserved id", reserved_id, "application/json", 422, kIdentity},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_error(put(c.body, std::nullopt, c.content_type), c.status, "invalid_request", c.message);
  }
  // The test started without a file, so a single write by any refused case would show here.
  EXPECT_FALSE(file());

  // The largest counts within the byte limits are saved.
  auto full = put(many(200, 200, 200, 100));
  EXPECT_EQ(full.status, 200);
  EXPECT_EQ(data(full)["snippets"].size(), 200u);
}

// 200 entries of each kind, every text `value_bytes` long.
VocabularyDocument full(std::size_t value_bytes) {
  // Holds 1000 texts in 600 entries, as corrections and snippets have two each. With value_bytes 0
  // the result is not fit to save and serves to measure the size of everything but the texts.
  VocabularyDocument d;
  const std::string v(value_bytes, 'v');
  for (std::size_t i = 0; i < kMaxEntriesPerKind; ++i) {
    d.hints.push_back({std::nullopt, v, true});
    d.corrections.push_back({std::nullopt, v, v, true});
    d.snippets.push_back({std::nullopt, v, v, true});
  }
  return d;
}

// The portable file the export makes of a stored document.
account_sync::wire::Backup backup_of(const VocabularyDocument& stored) {
  account_sync::wire::Backup backup{base::Uuid::v4(), 1, {}, {}};
  const auto device = base::Uuid::v4();
  // The id is dereferenced without a check, so stored must have an id on every entry. Callers pass
  // either a document after assign_ids or one answered by a save.
  for (auto& [id, entry] : account_sync::portable::entries(stored))
    backup.dictionary.push_back({*id, device, account_sync::wire::Data{std::move(entry)}});
  return backup;
}

// A portable file's dictionary list carries more per entry than the document does, so a document
// within its own 256 KiB could make a list over the file's 256 KiB, which the export refuses. The
// save is held to the list's bound as the export measures it, to the byte, and what it stores
// exports and imports back whole.
TEST_F(VocabularyRouteTest, EveryDictionaryTheSaveAcceptsMakesAPortableFileThatImports) {
  // The list grows by one byte per text byte, 1000 texts in all; a remainder goes to one text.
  const auto list_bytes = [](const VocabularyDocument& d) {
    // The ids are assigned on a copy, as the save would do, because they are part of the list's
    // size. They are random but equally long as text, so each measurement gives the same count.
    auto identified = d;
    identified.assign_ids();
    return account_sync::wire::dictionary_list_bytes(backup_of(identified).dictionary);
  };
  // The size of the list with empty texts is subtracted from the bound, and the rest is shared
  // among the 1000 texts. If 150,123 bytes were missing, each text would get 150 and the last
  // snippet 123 more.
  const auto missing = account_sync::wire::kMaxBackupDictionaryBytes - list_bytes(full(0));
  auto at_bound = full(missing / 1000);
  at_bound.snippets.back().text.append(missing % 1000, 'v');
  ASSERT_EQ(list_bytes(at_bound), account_sync::wire::kMaxBackupDictionaryBytes);
  // The document itself is well within its own bound: only the list's bound refuses it.
  ASSERT_LT(base::json::to_text(at_bound).size() + 600 * 44, kMaxDocumentBytes);

  auto saved = put(at_bound);
  ASSERT_EQ(saved.status, 200) << saved.body;
  // Built from the answered document, since at_bound itself never received ids. The export must
  // pass its own check, decode again and come back equal, so nothing is lost at the largest size
  // allowed.
  const auto exported = backup_of(document(saved));
  EXPECT_TRUE(exported.check().has_value());
  auto imported = account_sync::wire::Backup::decode(exported.text());
  ASSERT_TRUE(imported.has_value()) << imported.error().text;
  EXPECT_EQ(*imported, exported);

  auto over = at_bound;
  // One byte more than the document just accepted, with nothing else changed, so the refusal can
  // come only from the size.
  over.snippets.back().text += 'v';
  expect_error(put(over), 422, "invalid_request", kLimits);
  // The case the export refused: 600 texts of 200 bytes.
  expect_error(put(full(200)), 422, "invalid_request", kLimits);
  EXPECT_EQ(file(), base::json::to_text(document(saved)));
}

// A dictionary an older build stored over the list's bound stays readable and can be made smaller,
// though not larger, so that it can be mended until it exports again.
TEST_F(VocabularyRouteTest, ADictionaryStoredOverThePortableBoundCanShrinkButNotGrow) {
  // A PUT refuses this document, as the test above shows, so it is written to the file directly.
  // It still passes validate_document, the check applied on reading, and so can be loaded.
  auto large = full(200);
  // With the ids in place the GET has nothing to write back, and the entries sent later can be
  // matched with the stored ones.
  large.assign_ids();
  ASSERT_TRUE(validate_document(large).has_value());
  write_file(base::json::to_text(large));
  const std::string tag0(get().headers.get("etag"));

  // A single added byte counts as growth and is refused, while the unchanged document below is
  // saved although it is over the same bound.
  auto added = large;
  added.hints.back().text += 'v';
  expect_error(put(added, tag0), 422, "invalid_request", kLimits);
  auto same = put(large, tag0);
  ASSERT_EQ(same.status, 200) << same.body;
  // Dropping one whole entry must be accepted; the save is based on the tag that the previous one
  // answered.
  auto fewer = large;
  fewer.snippets.pop_back();
  EXPECT_EQ(put(fewer, std::string(same.headers.get("etag"))).status, 200);
}

}  // namespace
}  // namespace vocabulary::storage
