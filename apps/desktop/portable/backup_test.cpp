// The backup commands as the main page calls them, over the real desktop stores of an API service
// in a temporary folder, with scripted open and save dialogs: a whole export, change, import,
// rollback and rollback-of-the-rollback round, and the refusals each command answers.
#include "apps/desktop/portable/backup.h"

#include <gtest/gtest.h>

#include <set>

#include "apps/api/account_sync/local/real_stores_testing.h"
#include "apps/desktop/ipc/schema.h"
#include "apps/desktop/portable/backup_records.h"
#include "apps/desktop/portable/binding.h"
#include "base/clock_fake.h"
#include "base/fs/atomic_file.h"
#include "base/fs/read.h"
#include "base/testing/temp_dir.h"
#include "platform/dialog/open_file_fake.h"
#include "platform/dialog/save_file_fake.h"

namespace shell::portable {
namespace {

namespace local = account_sync::local;
using Json = base::json::Value;
using platform::dialog::ChosenFile;

// This is 20'519 whole days after the epoch, so adding anything up to 86'399'999 ms stays on the
// same UTC date.
constexpr std::uint64_t kSeventhOfMarch = 1'772'841'600'000;  // 2026-03-07T00:00Z
// Compared in full with the refusal, so a change of the service's wording has to be repeated here.
const std::string kStateMessage =
    "Backup and sync state could not be saved. Your settings and dictionary were not intentionally changed.";

// Builds the command table over a real local service, so that a test goes through argument
// parsing, the window check, the stores and the state file. Only the dialogs, the clock, the
// main-thread hop, the notices and the sync status are replaced. The callbacks capture `this` and
// read the members at call time, which lets a test change them after SetUp.
class BackupCommands : public testing::Test {
 protected:
  void SetUp() override {
    service_ = local::Service::open(dir_.path() / "account-sync", desk_.stores,
                                    std::make_shared<account_sync::desktop::DesktopCapabilities>(
                                        desk_.api->setup().value()))
                   .value();
    // `on_main` runs `show` at once on the test's own thread, so a dialog's answer has to be
    // planted before the command is called. `local` looks at `engine_available_` on each call,
    // which is how a test takes the engine away later.
    ops_ = backup_operations({
        .local = [this]() -> std::expected<std::shared_ptr<local::Service>, std::string> {
          if (!engine_available_) return std::unexpected(std::string("unavailable"));
          return service_;
        },
        .on_main = [](const std::function<void()>& show, std::stop_token) {
          show();
          return true;
        },
        .open_dialog = open_,
        .save_dialog = save_,
        .emit = [this](std::string_view kind) { emitted_.emplace_back(kind); },
        .wake = [this] { ++wakes_; },
        .sync_status = [] { return std::expected<Json, std::string>(Json(nullptr)); },
        .clock = clock_,
    });
    // 23:00 UTC, late enough that a date taken in a zone east of UTC would already read 8 March
    // and fail the file name check.
    clock_->set_unix_ms(kSeventhOfMarch + 23 * 3'600'000);
    // The seeded entries carry no id of their own; tests that need one look it up by text with
    // id_of_hint().
    edit([](account_sync::portable::Local& l) {
      l.vocabulary.hints = {{std::nullopt, "Alpha", true}, {std::nullopt, "Beta", true}};
    });
  }

  // `at` throws for a command that is not registered, so a misspelt or dropped name fails the
  // test. The page address is the same for every window name, so a test that passes another window
  // changes nothing but that.
  Answer call(const std::string& command, const Json& args = Json::object(), std::string window = "main") {
    const security::Caller caller{std::move(window),
                                  [] { return std::optional<std::string>("pellwick://localhost/index.html"); }};
    return ops_.at(command)(caller, args);
  }
  account_sync::portable::Local load() { return desk_.stores->load().value(); }
  // Loads afresh and hands the store both the state it started from and the changed one. It
  // returns void because ASSERT_TRUE can only be used in such a function.
  void edit(const std::function<void(account_sync::portable::Local&)>& change) {
    const auto before = load();
    auto after = before;
    change(after);
    ASSERT_TRUE(desk_.stores->store(before, after).has_value());
  }
  std::vector<std::string> hints() {
    std::vector<std::string> out;
    for (const auto& h : load().vocabulary.hints) out.push_back(h.text);
    return out;
  }
  // The page's preview of a file chosen in the open dialog.
  Answer preview(const std::filesystem::path& file, const char* mode,
                 Json categories = Json::array({"settings", "dictionary"})) {
    // A chosen file has its URI and, if it is a local one, its path; both are given here, as for
    // an ordinary file on disk.
    open_->plant({ChosenFile{"file://" + file.string(), file}});
    return call("portable_import_preview", Json{{"categories", std::move(categories)}, {"mode", mode}});
  }
  // The target is the same backup.json at each call, so a later export replaces the earlier file.
  // One test relies on this to cover the replacement.
  std::filesystem::path exported() {
    const auto file = dir_.path() / "backup.json";
    save_->plant({ChosenFile{"file://" + file.string(), file}});
    auto answer = call("portable_export");
    EXPECT_TRUE(answer.has_value() && *answer == Json(true)) << (answer ? answer->dump() : answer.error());
    return file;
  }
  std::filesystem::path file_with(const std::string& name, const std::string& bytes) {
    const auto file = dir_.path() / name;
    EXPECT_TRUE(base::fs::write_file_atomically(file, bytes).has_value());
    return file;
  }
  // Answers an empty text when no entry has these words or the entry has no id, so a wrong lookup
  // shows up as a failed comparison in the test.
  std::string id_of_hint(const std::string& text) {
    for (const auto& h : load().vocabulary.hints)
      if (h.text == text && h.id) return h.id->to_string();
    return "";
  }

  // The order of the members matters: `desk_` is built from the path of `dir_`, so `dir_` comes
  // first, and being destroyed last it keeps the folder until the stores and the service are gone.
  base::testing::TempDir dir_;
  local::Desk desk_{dir_.path()};
  std::shared_ptr<local::Service> service_;
  bool engine_available_ = true;
  std::shared_ptr<platform::dialog::FakeOpenFileDialog> open_ = std::make_shared<platform::dialog::FakeOpenFileDialog>();
  std::shared_ptr<platform::dialog::FakeSaveFileDialog> save_ = std::make_shared<platform::dialog::FakeSaveFileDialog>();
  std::shared_ptr<base::FakeClock> clock_ = std::make_shared<base::FakeClock>();
  std::vector<std::string> emitted_;
  int wakes_ = 0;
  Operations ops_;
};

TEST_F(BackupCommands, ExportChangeImportRollBackAndRollBackTheRollback) {
  const auto file = exported();
  ASSERT_EQ(save_->shown().size(), 1u);
  EXPECT_EQ(save_->shown()[0].suggested_name, "quillo-settings-2026-03-07.json");
  ASSERT_EQ(save_->shown()[0].filters.size(), 1u);
  EXPECT_EQ(save_->shown()[0].filters[0].name, "Quillo settings");
  EXPECT_EQ(save_->shown()[0].filters[0].extensions, std::vector<std::string>{"json"});
  const auto backup = account_sync::wire::Backup::decode(base::fs::read_file(file).value());
  ASSERT_TRUE(backup.has_value()) << backup.error().text;
  // The file keeps the full time to the millisecond; only the suggested name is cut down to the
  // date.
  EXPECT_EQ(backup->created_at_ms, kSeventhOfMarch + 23 * 3'600'000);
  EXPECT_EQ(backup->dictionary.size(), 2u);

  // A setting and two entries change after the export.
  const std::string alpha = id_of_hint("Alpha");
  // The id was looked up before this edit because "Alpha" can no longer be found by its text
  // afterwards. The text changes in place and the id stays, so the file and the local data
  // disagree about one entry. Gamma exists only locally, which is what separates the two import
  // modes below.
  edit([](account_sync::portable::Local& l) {
    l.settings.ui_language = transcription::TextLanguage::he;
    l.vocabulary.hints[0].text = "Alpha edited";
    l.vocabulary.hints.push_back({std::nullopt, "Gamma", true});
  });

  // Beta is equal on both sides and Gamma is missing from the file, so Alpha is the one conflict.
  // A merge keeps local entries that the file lacks, hence nothing is removed.
  const Json merge = preview(file, "merge").value();
  EXPECT_EQ(merge["conflict_ids"], Json::array({alpha}));
  EXPECT_EQ(merge["dictionary"]["removed"], Json::array());
  bool language_shown = false;
  // The change is searched for by key, and the flag makes sure that a list without it fails
  // instead of skipping the checks inside the loop.
  for (const auto& change : merge["settings"])
    if (change["key"] == "ui_language") {
      language_shown = true;
      EXPECT_EQ(change["current"], "he");
      EXPECT_EQ(change["incoming"], "en");
    }
  EXPECT_TRUE(language_shown);

  // The same file in the replacing mode drops what it does not contain, so Gamma is now listed as
  // removed. This preview also takes the place of the merge one.
  const Json replace = preview(file, "replace_selected").value();
  ASSERT_EQ(replace["dictionary"]["removed"].size(), 1u);
  EXPECT_EQ(replace["dictionary"]["removed"][0]["entry"]["text"], "Gamma");
  const std::string import_id = replace["import_id"];

  // The earlier preview is no longer the pending one.
  EXPECT_EQ(call("portable_import_apply", Json{{"importId", merge["import_id"]}, {"choices", Json::object()}})
                .value()["reason"],
            "stale_preview");
  // The conflict refusal is a receipt and not an error, and it leaves the preview pending: the
  // next apply uses the same import id and succeeds.
  EXPECT_EQ(call("portable_import_apply", Json{{"importId", import_id}, {"choices", Json::object()}}).value(),
            (Json{{"state", "not_applied"}, {"import_id", import_id}, {"reason", "conflict"}}));

  const Json choices{{alpha, "incoming"}};
  const Json applied = call("portable_import_apply", Json{{"importId", import_id}, {"choices", choices}}).value();
  ASSERT_EQ(applied["state"], "applied") << applied.dump();
  EXPECT_EQ(load().settings.ui_language, transcription::TextLanguage::en);
  // The apply orders the entries by id, so they are compared as a set.
  const std::multiset<std::string> imported{"Alpha", "Beta"};
  const auto hint_set = [&] {
    const auto list = hints();
    return std::multiset<std::string>(list.begin(), list.end());
  };
  EXPECT_EQ(hint_set(), imported);
  // A repeated apply is answered with the first receipt, snapshot id and revision included. The
  // empty choices do not bring back the conflict, so the import is not evaluated a second time.
  EXPECT_EQ(call("portable_import_apply", Json{{"importId", import_id}, {"choices", Json::object()}}).value(), applied);

  // The snapshot and the revision must come from the same receipt: one says what to restore, the
  // other which local state the page believes it is undoing.
  const Json rollback_args{{"importId", import_id},
                           {"rollbackSnapshotId", applied["rollback_snapshot_id"]},
                           {"expectedLocalRevision", applied["local_revision"]}};
  const Json undone = call("portable_rollback", rollback_args).value();
  ASSERT_EQ(undone["state"], "applied") << undone.dump();
  EXPECT_EQ(load().settings.ui_language, transcription::TextLanguage::he);
  // Compared in order this time: the rollback brings back the earlier sequence of the entries as
  // well as their texts.
  EXPECT_EQ(hints(), (std::vector<std::string>{"Alpha edited", "Beta", "Gamma"}));
  // The arguments still name the revision from before the rollback, yet the repeat gets the same
  // receipt and no refusal.
  EXPECT_EQ(call("portable_rollback", rollback_args).value(), undone);

  // Uses the snapshot that the rollback itself left behind, so this restores the imported state.
  // The import id is still that of the original import.
  const Json redone = call("portable_rollback", Json{{"importId", import_id},
                                                     {"rollbackSnapshotId", undone["rollback_snapshot_id"]},
                                                     {"expectedLocalRevision", undone["local_revision"]}})
                          .value();
  ASSERT_EQ(redone["state"], "applied") << redone.dump();
  EXPECT_EQ(hint_set(), imported);
  EXPECT_EQ(load().settings.ui_language, transcription::TextLanguage::en);

  // Every receipt, refusals and repeats included, told the page and woke the sync loop.
  EXPECT_EQ(emitted_, std::vector<std::string>(7, "applied"));
  // The seven are the stale apply, the conflicting apply, the successful one, its repeat, the
  // rollback, its repeat and the second rollback. The export and the two previews add nothing to
  // the count.
  EXPECT_EQ(wakes_, 7);

  const Json status = call("portable_status").value();
  EXPECT_EQ(status["sync_available"], true);
  // The status follows the newest receipt, so a page that asks only now can still undo the last
  // step.
  EXPECT_EQ(status["last_import"]["rollback_snapshot_id"], redone["rollback_snapshot_id"]);
  EXPECT_EQ(status["last_import"]["current_revision"], redone["local_revision"]);
  EXPECT_EQ(status["last_import"]["categories"], Json::array({"settings", "dictionary"}));
  EXPECT_EQ(status["kept"], Json::array());
  // No theme was recorded in this test, and the fixture's sync status is null, as for a user who
  // is not signed in.
  EXPECT_TRUE(status["theme"].is_null() && status["sync"].is_null());
}

TEST_F(BackupCommands, ALocalChangeAfterThePreviewMakesTheApplyStale) {
  const auto file = exported();
  // Made after the export, so the merge has a conflict on this entry. The apply below decides it,
  // which rules out "conflict" as the reason for the refusal.
  edit([](account_sync::portable::Local& l) { l.vocabulary.hints[1].text = "Beta edited"; });
  const Json view = preview(file, "merge").value();
  // The change touches a setting and not the dictionary entry in conflict, and it still
  // invalidates the preview.
  edit([](account_sync::portable::Local& l) { l.settings.ui_language = transcription::TextLanguage::he; });
  const Json answer =
      call("portable_import_apply",
           Json{{"importId", view["import_id"]}, {"choices", Json{{id_of_hint("Beta edited"), "incoming"}}}})
          .value();
  EXPECT_EQ(answer["reason"], "stale_preview");
  // The incoming text "Beta" was chosen but not written: a stale apply changes nothing.
  EXPECT_EQ(hints(), (std::vector<std::string>{"Alpha", "Beta edited"}));
}

TEST_F(BackupCommands, ImportPreviewRefusals) {
  const auto file = exported();
  auto backup = account_sync::wire::Backup::decode(base::fs::read_file(file).value()).value();
  std::string newer = base::fs::read_file(file).value();
  // 19 is the length of the searched text: 16 for the quoted key, then the colon, the space and
  // the digit. The search depends on the export writing a space after the colon; without a match,
  // `replace` would throw.
  newer.replace(newer.find("\"format_version\": 1"), 19, "\"format_version\": 2");
  std::string padded = base::fs::read_file(file).value();
  // Trailing spaces are valid JSON, so the padded file differs from the export in size alone and
  // ends exactly at the limit.
  padded.append(account_sync::wire::kMaxBackupBytes - padded.size(), ' ');
  struct Case {
    const char* what;
    std::string bytes;
    std::string refusal;  // empty: previewed
  };
  // Each refused case fails for one reason. The extra space leaves valid JSON that is one byte
  // over the limit, the foreign format has a supported version number, and the newer file is an
  // otherwise intact export.
  const Case cases[] = {
      {"a file of exactly the limit", padded, ""},
      {"one byte more", padded + " ", "invalid_file"},
      {"malformed", "{", "invalid_file"},
      {"another format", R"({"format":"x","format_version":1})", "invalid_file"},
      {"a newer version", newer, "unsupported_version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto answer = preview(file_with("case.json", c.bytes), "merge");
    if (c.refusal.empty()) {
      ASSERT_TRUE(answer.has_value()) << answer.error();
      // The padded file is recognised as the same export, which shows that it was read and parsed.
      EXPECT_EQ((*answer)["export_id"], backup.export_id.to_string());
    } else {
      EXPECT_EQ(answer.error(), c.refusal);
    }
  }
  EXPECT_EQ(preview(file, "merge", Json::array({"transcripts"})).error(), local::kChooseCategories);

  // Neither a cancel nor an entry that is no local file disturbs the pending preview.
  const Json pending = preview(file, "merge").value();
  // A planted nullopt is a cancelled dialog. The page gets null, which it can tell apart from a
  // refusal.
  open_->plant({std::nullopt});
  EXPECT_TRUE(call("portable_import_preview", Json{{"categories", Json::array({"settings"})}, {"mode", "merge"}})
                  .value()
                  .is_null());
  // A URI without a local path, as for an entry on a remote share, is refused because there is no
  // path to read from.
  open_->plant({ChosenFile{"sftp://host/backup.json", std::nullopt}});
  EXPECT_EQ(call("portable_import_preview", Json{{"categories", Json::array({"settings"})}, {"mode", "merge"}}).error(),
            kChooseLocalFile);
  // Read from the service's state and not from an answer, to prove that the cancel and the refusal
  // left the pending import as it was.
  EXPECT_EQ(service_->read_state().value().preview->view.import_id.to_string(), pending["import_id"]);
}

TEST_F(BackupCommands, AnImportOfTheAccountsRecordsIsNotAppliedHere) {
  // The preview is made directly on the service with a cloud source, which the page's preview
  // command cannot do in this fixture. Its id is that of a real pending import, so the refusal
  // comes from the source and not from an unknown id.
  auto view = service_->preview({}, {account_sync::wire::Category::settings}, local::Mode::merge,
                                local::Disposition::restore_and_sync, base::Uuid::v4(), local::source::Cloud{"uid", 3});
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(call("portable_import_apply",
                 Json{{"importId", view->import_id.to_string()}, {"choices", Json::object()}})
                .error(),
            kNotPreviewed);
  // Unlike the "conflict" and "stale_preview" receipts, this refusal is an error, and no notice
  // goes out for it.
  EXPECT_TRUE(emitted_.empty());
}

TEST_F(BackupCommands, ExportAnswersCancelReplacesWholeAndRefusesWhatItCannotWrite) {
  save_->plant({std::nullopt});
  // A cancel is the value false, where a finished export answers true; neither is an error.
  EXPECT_EQ(call("portable_export").value(), Json(false));

  // A long earlier file: if the export were written over it without cutting off the rest, the
  // leftover bytes would make the decoding below fail.
  const auto earlier = file_with("backup.json", std::string(600'000, 'x'));
  const auto file = exported();
  // Guards the test itself, since without the same path nothing would have been replaced.
  ASSERT_EQ(file, earlier);
  EXPECT_TRUE(account_sync::wire::Backup::decode(base::fs::read_file(file).value()).has_value());

  save_->plant({ChosenFile{"sftp://host/backup.json", std::nullopt}});
  EXPECT_EQ(call("portable_export").error(), kChooseLocalFile);
  // The parent folder does not exist and the export does not create it, so the write fails after
  // the user has chosen a file.
  const auto nowhere = dir_.path() / "no-such-folder" / "backup.json";
  save_->plant({ChosenFile{"file://" + nowhere.string(), nowhere}});
  EXPECT_EQ(call("portable_export").error(), kFileNotSaved);
}

TEST_F(BackupCommands, ThemeIsRecordedAndShownInTheStatus) {
  // The two ids differ only in the separator: the underscore is refused and the hyphen accepted,
  // so the check concerns the form of the id.
  EXPECT_EQ(call("portable_theme", Json{{"id", "solar_night"}, {"kind", "dark"}}).error(), local::kUnknownTheme);
  EXPECT_TRUE(call("portable_theme", Json{{"id", "solar-night"}, {"kind", "dark"}}).value().is_null());
  EXPECT_EQ(call("portable_status").value()["theme"], (Json{{"id", "solar-night"}, {"kind", "dark"}}));
}

TEST_F(BackupCommands, RefusedOutsideTheMainWindowAndWithoutTheEngine) {
  // The arguments are well formed for each command, so a refusal below cannot come from parsing
  // them. The random ids name no import, which does not matter because the window and the engine
  // are checked earlier.
  const std::pair<const char*, Json> commands[] = {
      {"portable_import_preview", Json{{"categories", Json::array({"settings"})}, {"mode", "merge"}}},
      {"portable_import_apply", Json{{"importId", base::Uuid::v4().to_string()}, {"choices", Json::object()}}},
      {"portable_rollback", Json{{"importId", base::Uuid::v4().to_string()},
                                 {"rollbackSnapshotId", base::Uuid::v4().to_string()},
                                 {"expectedLocalRevision", 1}}},
      {"portable_import_discard", Json{{"importId", base::Uuid::v4().to_string()}}},
      {"portable_export", Json::object()},
      {"portable_theme", Json{{"id", "paper"}, {"kind", "light"}}},
      {"portable_status", Json::object()},
  };
  for (const auto& [command, args] : commands) {
    SCOPED_TRACE(command);
    EXPECT_EQ(call(command, args, "overlay").error(), "Untrusted document.");
  }
  // The window is checked before a dialog opens, so another window cannot make one appear.
  EXPECT_TRUE(open_->shown().empty() && save_->shown().empty());

  // From here the caller is the main window again and the engine is what is missing. One planted
  // file is enough, as the import preview is the only command here that opens a file.
  engine_available_ = false;
  const auto file = file_with("backup.json", "{}");
  open_->plant({ChosenFile{"file://" + file.string(), file}});
  for (const auto& [command, args] : commands) {
    SCOPED_TRACE(command);
    EXPECT_EQ(call(command, args).error(), "unavailable");
  }
  // An export asks for the engine before it shows its dialog, so the user is not asked for a file
  // that could not be written.
  EXPECT_TRUE(save_->shown().empty());
  EXPECT_TRUE(emitted_.empty());
}

TEST_F(BackupCommands, AnUnreadableStateIsTheRefusal) {
  // Damages the state file under a service that is already open. The refusals below show that the
  // commands read the file again and do not answer from memory.
  ASSERT_TRUE(base::fs::write_file_atomically(service_->state_path(), "{").has_value());
  EXPECT_EQ(call("portable_status").error(), kStateMessage);
  EXPECT_EQ(call("portable_import_discard", Json{{"importId", base::Uuid::v4().to_string()}}).error(), kStateMessage);
}

// Ties the argument records to the embedded schema, so a key or type changed on one side only
// fails here with the mismatch as its text. `portable_export` and `portable_status` are called
// without arguments and have no record to check.
TEST(BackupCommandRecords, FollowTheSchema) {
  const auto& doc = schema::embedded();
  const std::expected<void, std::string> checks[] = {
      records::conforms_to_command<ImportPreviewArgs>(doc), records::conforms_to_command<ImportApplyArgs>(doc),
      records::conforms_to_command<ImportDiscardArgs>(doc), records::conforms_to_command<RollbackArgs>(doc),
      records::conforms_to_command<ThemeArgs>(doc),
  };
  for (const auto& check : checks) EXPECT_TRUE(check.has_value()) << check.error();
}

TEST(BackupFileName, FollowsTheUtcDate) {
  // The second time is the last millisecond of 7 March (start of day + 86'399'999) and the third
  // is one later, so the date must change exactly there. The fourth is noon on the leap day of
  // 2000, a century year that has one, and 0 is the epoch itself.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {kSeventhOfMarch, "quillo-settings-2026-03-07.json"},
      {1'772'927'999'999, "quillo-settings-2026-03-07.json"},
      {1'772'928'000'000, "quillo-settings-2026-03-08.json"},
      {951'825'600'000, "quillo-settings-2000-02-29.json"},
      {0, "quillo-settings-1970-01-01.json"},
  };
  for (const auto& [ms, name] : cases) EXPECT_EQ(backup_file_name(ms), name) << ms;
}

}  // namespace
}  // namespace shell::portable
