/*
 * Pins down the fan-out rules of Participants, the folder names of Workspace and the JSON forms of
 * the lifecycle types. Recorder stands in for real stores: several of them write to one log, so a
 * test can compare which participants were called, and in what order, with a single list.
 */
#include "apps/desktop/account/lifecycle/participants.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace account::lifecycle {
namespace {

const AccountKey kAnn{"vantel-quillo", "ann"};

// Records every call into a shared log and fails where told.
class Recorder final : public Participant {
 public:
  // The log is held by reference and must outlive the recorder.
  Recorder(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
  // Tests flip this between calls; it affects every call but suspend, which has no result to fail
  // with.
  bool fail = false;
  LocalCopy counts;
  void suspend(const AccountKey&) override { log_.push_back(name_ + ".suspend"); }
  std::expected<LocalCopy, ParticipantFailed> local_copy(const AccountKey&) override {
    log_.push_back(name_ + ".local_copy");
    if (fail) return std::unexpected(ParticipantFailed{});
    return counts;
  }
  bool keep_local_copy(const AccountKey&) override { return record(".keep"); }
  bool remove_local_copy(const AccountKey&) override { return record(".remove"); }
  bool apply_fence(const AccountKey&, const Fence&) override { return record(".fence"); }

 private:
  // Logs before answering, so a failing call still shows up in the log.
  bool record(const char* what) {
    log_.push_back(name_ + what);
    return fail;
  }
  std::string name_;
  std::vector<std::string>& log_;
};

// With nobody to ask, the sums stay zero and the failure flags stay false, even for `remove`.
TEST(Participants, EmptyListAnswersZeroAndNoFailure) {
  Participants none;
  EXPECT_EQ(none.local_copy(kAnn).value(), (LocalCopy{0, 0}));
  EXPECT_FALSE(none.settle(kAnn, LocalCopyChoice::remove));
  EXPECT_FALSE(none.apply_fence(kAnn, Fence{}));
}

TEST(Participants, LocalCopySumsAndStopsAtTheFirstFailure) {
  std::vector<std::string> log;
  auto a = std::make_shared<Recorder>("a", log);
  auto b = std::make_shared<Recorder>("b", log);
  a->counts = {2, 1};
  b->counts = {5, 0};
  Participants list;
  list.register_participant(a);
  list.register_participant(b);
  // 2 + 5 items and 1 + 0 unsynced.
  EXPECT_EQ(list.local_copy(kAnn).value(), (LocalCopy{7, 1}));
  // Drops the two entries of the successful walk, so that the log below holds the failing walk
  // alone.
  log.clear();
  a->fail = true;
  EXPECT_FALSE(list.local_copy(kAnn).has_value());
  // No "b.local_copy": a partial sum would be of no use, so the second recorder is not asked.
  EXPECT_EQ(log, std::vector<std::string>{"a.local_copy"});
}

TEST(Participants, SettleCallsEveryoneAfterAFailureAndNobodyForLeave) {
  std::vector<std::string> log;
  auto a = std::make_shared<Recorder>("a", log);
  auto b = std::make_shared<Recorder>("b", log);
  // The first in the list fails, so a walk that stopped early would leave out every "b" entry.
  a->fail = true;
  Participants list;
  list.register_participant(a);
  list.register_participant(b);
  EXPECT_FALSE(list.settle(kAnn, LocalCopyChoice::leave));
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(list.settle(kAnn, LocalCopyChoice::remove));
  EXPECT_TRUE(list.settle(kAnn, LocalCopyChoice::keep));
  EXPECT_TRUE(list.apply_fence(kAnn, Fence{Category::transcripts, 3, true}));
  list.suspend(kAnn);
  EXPECT_EQ(log, (std::vector<std::string>{"a.remove", "b.remove", "a.keep", "b.keep", "a.fence", "b.fence",
                                           "a.suspend", "b.suspend"}));
}

TEST(Workspace, FolderKeepsLowerCaseProjectCharactersAndHashesTheUid) {
  Workspace ws("/data/Accounts");
  // SHA-256("ann") is 49915e0d...; its first 16 bytes name the folder.
  EXPECT_EQ(ws.dir({"My_Proj-1x", "ann"}),
            std::filesystem::path("/data/Accounts/yroj-1x/49915e0d7d4b402e3017d010bc1c0e83"));
  // The uid is hashed as it stands, so a change of case alone gives another folder.
  EXPECT_NE(ws.dir({"p", "Ann"}).filename(), ws.dir({"p", "ann"}).filename());
  // Nothing of "P_Q" survives the filter, so the hash folder sits directly under the root.
  EXPECT_EQ(ws.dir({"P_Q", "ann"}).parent_path(), std::filesystem::path("/data/Accounts"));
}

// Words match case-sensitively; the object form needs null as its value, and a number is not taken
// as an enumerator's index.
TEST(LocalCopyChoice, ReadsTheWordOrItsNullObjectOnly) {
  struct Case {
    const char* text;
    std::optional<LocalCopyChoice> want;
  };
  const Case cases[] = {{R"("leave")", LocalCopyChoice::leave},  {R"("keep")", LocalCopyChoice::keep},
                        {R"({"remove":null})", LocalCopyChoice::remove}, {R"("Keep")", std::nullopt},
                        {R"({"keep":1})", std::nullopt},               {"3", std::nullopt}};
  for (const auto& c : cases) {
    auto r = base::json::read<LocalCopyChoice>(c.text);
    EXPECT_EQ(r.has_value() ? std::optional(*r) : std::nullopt, c.want) << c.text;
  }
  // One letter short of "transcripts": a prefix is not enough.
  EXPECT_FALSE(base::json::read<Category>(R"("transcript")").has_value());
  EXPECT_EQ(base::json::to_text(LocalCopy{3, 4}), R"({"items":3,"unsynced":4})");
}

}  // namespace
}  // namespace account::lifecycle
