/*
 * Exercises the measurement file's format, the bounds on reading and writing it, and the edits
 * made to stored records. Records come from `record`, whose ids depend only on a small number;
 * most bad files come from one replacement in the JSON of record 1. `read` answers an unusable
 * file with an empty list while `parse` gives the reason, so the table test puts the same text
 * through both. The fixture gives a test its own temporary directory, and several tests compare
 * the file's bytes before and after a call that must change nothing.
 */
#include "apps/api/latency/measurements.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "base/testing/temp_dir.h"

namespace latency::measurements {
namespace {

namespace fs = std::filesystem;

const std::string kSha(64, 'a');

// Equal `n` gives equal recording and attempt ids, so `record(1, 1)` and `record(1, 2)` are two
// provider attempts of one job and `record(2, 1)` belongs to another. Zero padding fills the 12
// digits of a UUID's last group: n = 5 ends in 000000000005. The parse results are dereferenced
// unchecked, so the formatted text must stay a valid UUID.
Record record(int n, std::uint64_t attempt = 1) {
  Record r;
  r.recording_id = *base::Uuid::parse(fmt::format("00000000-0000-4000-8000-{:012}", n));
  r.attempt_id = *base::Uuid::parse(fmt::format("10000000-0000-4000-8000-{:012}", n));
  r.provider_attempt = attempt;
  r.model_sha256 = kSha;
  return r;
}

// Replaces the first occurrence only, and `replace_from` must occur in the text:
// `std::string::replace` throws when `find` returns npos. Without arguments the text of record 1
// comes back unchanged; an empty `replace_to` deletes a key.
std::string record_text(std::string_view replace_from = {}, std::string_view replace_to = {}) {
  std::string t = base::json::to_text(record(1));
  if (!replace_from.empty()) t.replace(t.find(replace_from), replace_from.size(), replace_to);
  return t;
}

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir / "latency.json";
  }
  // The stream is a temporary, so it is flushed and closed at the end of the statement and a
  // following `read` sees the whole text. Binary mode keeps the bytes as given, including the NUL
  // case.
  void put(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  std::string get() {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Declared before `dir`, which is initialised from it; members are initialised in declaration
  // order.
  base::testing::TempDir temp;
  const fs::path dir = temp.path();
  fs::path path;
};

TEST_F(FileTest, WrittenFormAndReadBack) {
  auto r = record(1);
  // The stages are set in the opposite order to the one expected in the file, which shows that the
  // written order does not depend on insertion.
  r.stages_ms.values[Stage::cloud_request] = 5;
  r.stages_ms.values[Stage::capture_readiness] = 100;
  r.stage_outcomes.values[Stage::cleanup] = Outcome::succeeded;
  ASSERT_TRUE(write(path, {r}).has_value());
  EXPECT_EQ(get(),
            R"({"records":[{"recording_id":"00000000-0000-4000-8000-000000000001","attempt_id":"10000000-0000-4000-8000-000000000001","retry_of":null,"provider_attempt":1,"platform":"linux","provider":"openai","model_sha256":")" +
                kSha +
                R"(","mode":"regular","warm":"unknown","measurement":"unclassified","outcome":"pending","stages_ms":{"capture_readiness":100,"cloud_request":5},"stage_outcomes":{"cleanup":"succeeded"}}]})");
  EXPECT_EQ(read(path), std::vector<Record>{r});
  // A successful write leaves no temporary file beside the target, and the mode is exactly owner
  // read and write, with no group or other bits.
  EXPECT_FALSE(fs::exists(dir / "latency.latency-tmp"));
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(FileTest, ReadingRules) {
  struct Case {
    std::string name;
    std::string text;
    std::size_t records;
    std::string why = {};  // the start of parse's reason, for an unusable file
  };
  // A valid export followed by `kMaxFileBytes` spaces: the JSON itself would parse, so only the
  // size can be the reason for refusal.
  std::string big = R"({"records":[)" + record_text() + "]}" + std::string(kMaxFileBytes, ' ');
  std::string many = R"({"records":[)";
  // One record more than the 256 allowed, yet far below 2 MiB in size, so the count is the bound
  // that is hit.
  for (int i = 0; i < 257; ++i) many += (i ? "," : "") + base::json::to_text(record(i));
  many += "]}";
  auto in_file = [](const std::string& record) { return R"({"records":[)" + record + "]}"; };
  // Most cases change one thing in a valid export, so the reason can be tied to it. A missing
  // `retry_of` is accepted where a missing `warm` is not. The week bound is 7 x 24 x 3600 x 1000 =
  // 604800000 ms, and the case uses one more.
  const Case cases[] = {
      {"valid", in_file(record_text()) + "\n", 1},
      {"missing retry_of", in_file(record_text(R"("retry_of":null,)", "")), 1},
      {"macos platform", in_file(record_text(R"("linux")", R"("macos")")), 1},
      {"upper-case digest", in_file(record_text(kSha, std::string(64, 'F'))), 1},
      {"stage twice", in_file(record_text(R"("stages_ms":{})", R"("stages_ms":{"asr":1,"asr":2})")), 1},
      {"stage outcome twice",
       in_file(record_text(R"("stage_outcomes":{})", R"("stage_outcomes":{"asr":"failed","asr":"succeeded"})")), 1},
      {"over 2 MiB", big, 0, "larger than 2 MiB"},
      {"257 records", many, 0, "more than 256 records"},
      {"63-digit digest", in_file(record_text(kSha, std::string(63, 'a'))), 0,
       "records[0].model_sha256: not 64 hexadecimal digits"},
      {"non-hex digest", in_file(record_text(kSha, std::string(63, 'a') + "g")), 0,
       "records[0].model_sha256: not 64 hexadecimal digits"},
      {"stage over a week", in_file(record_text(R"("stages_ms":{})", R"("stages_ms":{"asr":604800001})")), 0,
       "records[0].stages_ms: asr over seven days"},
      {"undeclared key", in_file(record_text(R"("warm")", R"("extra":1,"warm")")), 0,
       "records[0].extra: unknown field `extra`"},
      {"missing key", in_file(record_text(R"("warm":"unknown",)", "")), 0, "records[0]: missing field `warm`"},
      {"record key twice", in_file(record_text(R"("warm":"unknown")", R"("warm":"unknown","warm":"cold")")), 0,
       "records[0]: duplicate field `warm`"},
      {"export key twice", R"({"records":[],"records":[]})", 0, "duplicate field `records`"},
      // Only the stage maps keep a repeated key: an enumeration's one-key form is no stage map.
      {"enumeration form key twice", in_file(record_text(R"("linux")", R"({"linux":null,"linux":null})")), 0,
       "records[0].platform: duplicate field `linux`"},
      {"stage map nested value key twice",
       in_file(record_text(R"("stage_outcomes":{})", R"("stage_outcomes":{"asr":{"failed":null,"failed":null}})")), 0,
       "records[0].stage_outcomes.asr: duplicate field `failed`"},
      {"unknown stage", in_file(record_text(R"("stages_ms":{})", R"("stages_ms":{"nap":1})")), 0,
       "records[0].stages_ms.nap: unknown variant `nap`"},
      {"malformed", R"({"records":[)", 0, "EOF while parsing a list"},
      {"NUL after the export", in_file(record_text()) + std::string(1, '\0') + "x", 0, "trailing characters"},
  };
  // A case with an empty `why` must parse; any other must fail with a reason that starts with
  // `why`. Only the prefix is compared, so text after it, such as a position, may vary.
  for (const auto& c : cases) {
    put(c.text);
    EXPECT_EQ(read(path).size(), c.records) << c.name;
    auto parsed = parse(c.text);
    if (c.why.empty()) {
      EXPECT_TRUE(parsed.has_value()) << c.name << ": " << parsed.error();
    } else {
      // ASSERT leaves the test here, because the next line may call `error()` only on a result
      // without a value.
      ASSERT_FALSE(parsed.has_value()) << c.name;
      EXPECT_EQ(parsed.error().substr(0, c.why.size()), c.why) << c.name;
    }
  }
  // A file that does not exist reads as an empty list, just like an unusable one.
  fs::remove(path);
  EXPECT_TRUE(read(path).empty());
}

// Attempt 3 is kept and attempt 4 is past the bound. Reading drops that record but keeps its
// neighbour, and writing still succeeds while leaving it out.
TEST_F(FileTest, AttemptsPastTheBoundAreDroppedAloneOnReadAndNeverWritten) {
  auto ok = record(1, 3);
  auto past = record(2, 4);
  std::string text = R"({"records":[)" + base::json::to_text(ok) + "," + base::json::to_text(past) + "]}";
  put(text);
  EXPECT_EQ(read(path), std::vector<Record>{ok});
  ASSERT_TRUE(write(path, {ok, past}).has_value());
  EXPECT_EQ(get().find("\"provider_attempt\":4"), std::string::npos);
  EXPECT_EQ(read(path), std::vector<Record>{ok});
}

TEST_F(FileTest, OversizedListIsAFailureAndKeepsTheFile) {
  ASSERT_TRUE(write(path, {record(1)}).has_value());
  const std::string before = get();
  std::vector<Record> huge;
  // The list stays within the 256 records allowed, but 256 digests of 9000 characters already make
  // 2304000 bytes, above the 2097152 of 2 MiB. The stage values sit at the seven-day bound, not
  // over it.
  for (int i = 0; i < 256; ++i) {
    auto r = record(i);
    for (std::size_t s = 0; s < 14; ++s) r.stages_ms.values[static_cast<Stage>(s)] = 604'800'000;
    r.model_sha256 = std::string(9000, 'b');
    huge.push_back(r);
  }
  auto result = write(path, huge);
  ASSERT_FALSE(result.has_value());
  // The refused write must leave the earlier export byte for byte as it was.
  EXPECT_EQ(get(), before);
}

TEST_F(FileTest, UpsertReplacesAndKeepsTheNewest) {
  std::vector<Record> list;
  for (int i = 0; i < 256; ++i) list.push_back(record(i));
  // The list is full with records 0 to 255, so adding one more removes the record at the front,
  // and record 1 becomes the first.
  upsert(list, record(1000));
  EXPECT_EQ(list.size(), 256u);
  EXPECT_EQ(list.front(), record(1));
  auto again = record(5);
  again.outcome = Outcome::succeeded;
  // The same attempt id replaces the stored record, and the new one moves to the back instead of
  // keeping its old place. The size stays at 256 and the id occurs once.
  upsert(list, again);
  EXPECT_EQ(list.size(), 256u);
  EXPECT_EQ(list.back(), again);
  EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const Record& r) { return r.attempt_id == record(5).attempt_id; }), 1);
}

TEST_F(FileTest, RecordStageTouchesTheJobsNewestRecordOnly) {
  auto first = record(1, 1), second = record(1, 2), other = record(2, 1);
  ASSERT_TRUE(write(path, {first, second, other}).has_value());
  // One millisecond over seven days: the whole call is dropped, so the mode and the outcome stay
  // unchanged as well.
  record_stage(path, first.attempt_id, ModeKind::super, Stage::cleanup, 604'800'001, Outcome::succeeded);
  EXPECT_EQ(read(path), (std::vector<Record>{first, second, other}));
  // `first` and `second` share an attempt id; the stage, its outcome and the mode go to the later
  // one in the list, and `first` stays as written.
  record_stage(path, first.attempt_id, ModeKind::super, Stage::cleanup, 250, Outcome::failed);
  auto after = read(path);
  EXPECT_EQ(after[0], first);
  EXPECT_EQ(after[1].mode, ModeKind::super);
  EXPECT_EQ(after[1].stages_ms.values.at(Stage::cleanup), 250u);
  EXPECT_EQ(after[1].stage_outcomes.values.at(Stage::cleanup), Outcome::failed);
  EXPECT_EQ(after[2], other);
  const std::string before = get();
  // An id that no record carries creates no record and leaves the file's bytes unchanged.
  record_stage(path, *base::Uuid::parse("20000000-0000-4000-8000-000000000009"), ModeKind::regular, Stage::cleanup, 1,
               Outcome::succeeded);
  EXPECT_EQ(get(), before);
}

TEST_F(FileTest, InterruptFailsOnlyPendingRecordsOfTheJob) {
  auto pending = record(1, 1), done = record(1, 2), other = record(2, 1);
  done.outcome = Outcome::succeeded;
  ASSERT_TRUE(write(path, {pending, done, other}).has_value());
  // Both attempts of the job match the id, but the one that has already succeeded keeps its
  // outcome. The pending record of the other job is not touched.
  interrupt_job(path, pending.attempt_id);
  auto after = read(path);
  EXPECT_EQ(after[0].outcome, Outcome::failed);
  EXPECT_EQ(after[1].outcome, Outcome::succeeded);
  EXPECT_EQ(after[2].outcome, Outcome::pending);
}

}  // namespace
}  // namespace latency::measurements
