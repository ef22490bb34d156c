/*
 * Runs check_message over a corpus file of named cases and over one literal snapshot. The Record
 * specializations tell the JSON codec how to fill Case and Corpus, so they stand in base::json
 * ahead of the test that reads the file. Each case states its expected result, and the loop
 * compares outcome, refusal text and kind with it.
 */
#include "apps/desktop/session/message.h"

#include <cstdlib>
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "base/fs/read.h"
#include "base/json/codec.h"

namespace session {
namespace {

struct Case {
  std::string name;
  std::string text;
  // "ok", "json_error", or the exact refusal text expected.
  std::string result;
  std::optional<std::string> kind;
};
struct Corpus {
  std::vector<Case> cases;
};

}  // namespace
}  // namespace session

namespace base::json {
template <>
struct Record<session::Case> {
  using T = session::Case;
  static constexpr std::string_view name = "Case";
  static constexpr auto fields = std::make_tuple(field("name", &T::name), field("text", &T::text),
                                                 field("result", &T::result), field("kind", &T::kind));
};
template <>
struct Record<session::Corpus> {
  using T = session::Corpus;
  static constexpr std::string_view name = "Corpus";
  static constexpr auto fields = std::make_tuple(field("cases", &T::cases));
};
}  // namespace base::json

namespace session {
namespace {

// Indexed by Kind, so the order must follow that enum.
constexpr std::string_view kKinds[] = {"command", "snapshot", "level", "ack"};

// The corpus the page's parser is tested against too: both sides must reach the same outcome.
TEST(SessionMessage, SharedCorpusOutcomes) {
  // The corpus is found from the source tree, so without this variable the test fails rather than
  // skips.
  const char* source = std::getenv("PZ_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  auto text = base::fs::read_file(std::filesystem::path(source) / "web/src/session/testdata/session-messages.json");
  ASSERT_TRUE(text.has_value()) << text.error().describe();
  auto corpus = base::json::read<Corpus>(*text);
  ASSERT_TRUE(corpus.has_value()) << corpus.error().describe();
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(corpus->cases.empty());
  for (const auto& c : corpus->cases) {
    auto got = check_message(c.text);
    if (c.result == "ok") {
      ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().text();
      // An "ok" case that names no kind compares with "" and fails, so accepted cases must give
      // one.
      EXPECT_EQ(kKinds[static_cast<int>(got->kind)], c.kind.value_or("")) << c.name;
    } else if (c.result == "json_error") {
      ASSERT_FALSE(got.has_value()) << c.name;
      // The reader's wording is not compared, only that the refusal came from parsing and says
      // something.
      EXPECT_EQ(got.error().code, Refusal::Code::json) << c.name;
      EXPECT_FALSE(got.error().text().empty()) << c.name;
    } else {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error().text(), c.result) << c.name;
    }
  }
}

// What the shell keeps of a snapshot: its epoch, session, state and revision.
TEST(SessionMessage, SnapshotGivesTheValuesTheShellKeeps) {
  // The literals join into one JSON text. It leaves out the optional "progress" and has a null
  // job, which a capturing snapshot may have.
  auto m = check_message(
      R"({"version":1,"kind":"snapshot","epoch":"6f1c2a8e-3b4d-4e5f-8a9b-0c1d2e3f4a5b","revision":7,)"
      R"("session_id":"0a1b2c3d-4e5f-4a6b-9c7d-8e9fa0b1c2d3","job_id":null,"state":"capturing",)"
      R"("audio_saved":false,"error_code":null})");
  ASSERT_TRUE(m.has_value()) << m.error().text();
  EXPECT_EQ(m->kind, Kind::snapshot);
  EXPECT_EQ(m->epoch.to_string(), "6f1c2a8e-3b4d-4e5f-8a9b-0c1d2e3f4a5b");
  ASSERT_TRUE(m->session_id.has_value());
  EXPECT_EQ(m->session_id->to_string(), "0a1b2c3d-4e5f-4a6b-9c7d-8e9fa0b1c2d3");
  EXPECT_EQ(m->state, State::capturing);
  EXPECT_EQ(m->revision, 7u);
}

}  // namespace
}  // namespace session
