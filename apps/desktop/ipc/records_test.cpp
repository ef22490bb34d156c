#include "apps/desktop/ipc/records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "base/result.h"

#include "apps/api/cleanup/modes/records.h"
#include "apps/api/transcription/request.h"
#include "apps/desktop/ipc/arguments.h"
#include "apps/desktop/ipc/commands.h"
#include "base/fs/read.h"

namespace {

struct CorpusCase {
  std::string name;
  std::string command;
  std::string args;
  std::string expect;
  std::optional<base::json::Value> decoded;
  // What the command body's own reading of a decoded argument answers (the opaque records read by
  // their owner's rules): "ok" or the refusal. Read by the native suite only.
  std::optional<std::string> read;
};
struct Corpus {
  std::string about;
  std::vector<CorpusCase> cases;
};

struct WrongType {
  bool id = false;
};
struct OptionalId {
  std::optional<base::Uuid> id;
};

}  // namespace

namespace base::json {
template <>
struct Record<WrongType> {
  static constexpr std::string_view name = "capture_get";
  static constexpr auto fields = std::make_tuple(field("id", &WrongType::id));
};
template <>
struct Record<OptionalId> {
  static constexpr std::string_view name = "capture_get";
  static constexpr auto fields = std::make_tuple(field("id", &OptionalId::id));
};
template <>
struct Record<CorpusCase> {
  using T = CorpusCase;
  static constexpr std::string_view name = "CorpusCase";
  static constexpr auto fields = std::make_tuple(field("name", &T::name), field("command", &T::command),
                                                 field("args", &T::args), field("expect", &T::expect),
                                                 field("decoded", &T::decoded), field("read", &T::read));
};
template <>
struct Record<Corpus> {
  using T = Corpus;
  static constexpr std::string_view name = "Corpus";
  static constexpr auto fields = std::make_tuple(field("about", &T::about), field("cases", &T::cases));
};
}  // namespace base::json

namespace shell::records {
namespace {

TEST(IpcRecords, FollowTheSchema) {
  const auto& doc = schema::embedded();
  const std::expected<void, std::string> checks[] = {
      conforms_to_command<CaptureStart>(doc),
      conforms_to_command<CaptureStop>(doc),
      conforms_to_command<CaptureId>(doc, "capture_get"),
      conforms_to_command<CaptureId>(doc, "capture_delete"),
      conforms_to_command<CaptureId>(doc, "capture_import"),
      conforms_to_command<StoragePreview>(doc),
      conforms_to_command<StorageClear>(doc),
      conforms_to_command<ImportModel>(doc),
      conforms_to_command<PrepareDelivery>(doc),
      conforms_to_command<DeliverTranscript>(doc),
      conforms_to_command<CapturePreview>(doc, "capture_preview_start"),
      conforms_to_command<CapturePreview>(doc, "capture_preview"),
      conforms_to_command<CredentialProvider>(doc, "credential_prompt"),
      conforms_to_command<CredentialProvider>(doc, "credential_remove"),
      conforms_to_command<ShortcutCapture>(doc),
      conforms_to_command<ProbeResult>(doc),
      conforms_to_command<SessionEvent>(doc),
      conforms_to_command<SessionWaiting>(doc),
      conforms_to_command<SessionRefused>(doc),
      conforms_to_command<ModesSave>(doc),
      conforms_to_event<PreviewText>(doc),
      conforms_to_event<HotkeyEdge>(doc),
      conforms_to_event<FnCapture>(doc),
      conforms_to_event<WaitingCount>(doc),
      conforms_to_event<CaptureStatus>(doc),
      conforms_to_event<JobStatus>(doc),
      conforms_to_event<Quit>(doc),
      conforms_to_event<SessionCommand>(doc),
      conforms_to_event<SessionRelay>(doc),
      conforms_to_event<PanelNotice>(doc),
  };
  for (const auto& check : checks) EXPECT_TRUE(check.has_value()) << check.error();

  // A struct that drifted from its command is named with the difference.
  EXPECT_EQ(conforms_to_command<CaptureId>(doc, "capture_start").error(),
            "capture_start: 1 fields in the struct, 2 in the schema");
  EXPECT_EQ(conforms_to_command<CaptureStop>(doc, "shortcut_capture").error(),
            "shortcut_capture: field 0 is `transcribe` in the struct, `active` in the schema");
  EXPECT_EQ(conforms_to_command<WrongType>(doc).error(), "capture_get.id: the struct cannot hold a uuid");
  EXPECT_EQ(conforms_to_command<OptionalId>(doc).error(), "capture_get.id: optional in the struct only");
  EXPECT_EQ(conforms_to_command<CaptureStart>(doc, "capture_stop").error(),
            "capture_stop: 2 fields in the struct, 1 in the schema");
}

TEST(IpcRecords, ReadFailureNamesCommandAndKey) {
  auto read = records::read<CaptureStart>(base::json::Value{{"id", "x"}, {"language", "en"}});
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().rfind("invalid args `id` for command `capture_start`: ", 0), 0u) << read.error();
  auto missing = records::read<CaptureId>("capture_delete", base::json::Value::object());
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().find("for command `capture_delete`: missing field `id`"), std::string::npos) << missing.error();
}

// Every event keeps the bytes it had when its payload was built by hand: the hand-built form of each
// is written out here as it stood, and the typed payload must give the same text.
TEST(IpcRecords, EventsKeepTheirWireForm) {
  using Json = base::json::Value;
  struct Case {
    std::string_view event;
    std::string typed;
    std::string by_hand;
  };
  std::vector<Case> cases;
  const auto id = base::Uuid::parse("0a1b2c3d-4e5f-4a6b-9c7d-8e9fa0b1c2d3").value();

  ::capture::Status idle;
  ::capture::Status busy{.active = true, .id = id, .elapsed = 1234, .saved_bytes = 99'000, .error = "Microphone \"A\" lost.",
                       .rms = 0.125f, .peak = 0.7f, .level_sequence = 42, .drain_confirmed = true, .listening = true};
  for (const auto& status : {idle, busy})
    cases.push_back({"quillo-capture-status", payload_text(CaptureStatus::of(status)), ::capture::to_json(status)});

  ::transcription::Job job;
  job.id = id;
  job.request.recording_id = id;
  job.request.idempotency_key = id;
  job.created_at_ms = 5;
  job.updated_at_ms = 6;
  cases.push_back({"quillo-job-status", payload_text(JobStatus{job}), base::json::to_text(job)});

  cases.push_back({"quillo-quit", payload_text(Quit{}), "null"});

  const std::string epoch = "6f1c2a8e-3b4d-4e5f-8a9b-0c1d2e3f4a5b", command_id = "1e2d3c4b-5a69-4788-97a6-b5c4d3e2f101";
  for (std::string_view action : {"start", "stop", "cancel"}) {
    cases.push_back({"quillo-command",
                     payload_text(SessionCommand{.action = std::string(action), .command_id = command_id,
                                                 .epoch = epoch, .session_id = id.to_string()}),
                     Json{{"version", 1},
                          {"kind", "command"},
                          {"epoch", epoch},
                          {"command_id", command_id},
                          {"action", action},
                          {"session_id", id.to_string()}}
                         .dump()});
  }

  const Json relayed[] = {
      Json{{"version", 1}, {"kind", "snapshot"}, {"epoch", epoch}, {"revision", 3}, {"session_id", nullptr},
           {"job_id", nullptr}, {"state", "idle"}, {"audio_saved", false}, {"error_code", nullptr}},
      Json{{"version", 1}, {"kind", "level"}, {"epoch", epoch}, {"revision", 1}, {"rms", 0.25}, {"note", "é\n"}},
  };
  for (const auto& message : relayed) cases.push_back({"quillo-session", payload_text(SessionRelay{message}), message.dump()});

  for (std::uint64_t count : {0u, 3u, 4294967295u})
    cases.push_back({"quillo-waiting", payload_text(WaitingCount{static_cast<std::uint32_t>(count)}),
                     Json{{"count", count}}.dump()});

  // The panel's notice: a timed one, and one without text that lasts until something replaces it.
  const auto nullable = [](const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); };
  const std::optional<std::string> sessions[] = {std::nullopt, id.to_string()};
  const std::optional<std::string> tones[] = {std::nullopt, "error"};
  for (const auto& session : sessions) {
    for (const auto& tone : tones) {
      Json shown{{"session_id", nullable(session)},
                 {"text", "Busy"},
                 {"detail", "Pellwick Ziduvid is still starting. Press the shortcut again in a moment."},
                 {"ms", 2600},
                 {"tone", nullable(tone)}};
      PanelNotice notice{.detail = shown["detail"].get<std::string>(), .ms = 2600, .session_id = session,
                         .text = "Busy", .tone = tone};
      cases.push_back({"quillo-notice", payload_text(notice), shown.dump()});
      shown["text"] = nullptr;
      shown["detail"] = nullptr;
      shown["ms"] = 0;
      notice.text.reset();
      notice.detail.reset();
      notice.ms = 0;
      cases.push_back({"quillo-notice", payload_text(notice), shown.dump()});
    }
  }

  for (const auto& c : cases) EXPECT_EQ(c.typed, c.by_hand) << c.event;
  // Each event of the change is covered.
  for (std::string_view event : {"quillo-capture-status", "quillo-job-status", "quillo-quit", "quillo-command",
                                 "quillo-session", "quillo-waiting", "quillo-notice"}) {
    EXPECT_TRUE(std::any_of(cases.begin(), cases.end(), [&](const Case& c) { return c.event == event; })) << event;
  }
}

// emit() hands the event's own name and window to the window handle.
TEST(IpcRecords, EmitSendsToTheEventsWindow) {
  struct Sent {
    std::string window, event, payload;
  };
  struct Windows {
    std::vector<Sent>* sent;
    bool emit(std::string_view window, std::string_view event, std::string payload) const {
      sent->push_back({std::string(window), std::string(event), std::move(payload)});
      return true;
    }
  };
  std::vector<Sent> sent;
  const Windows windows{&sent};
  EXPECT_TRUE(emit(windows, Quit{}));
  EXPECT_TRUE(emit(windows, PanelNotice{.detail = std::nullopt, .ms = 2600, .session_id = std::nullopt, .text = "Busy",
                                        .tone = std::nullopt}));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].window, "main");
  EXPECT_EQ(sent[0].event, "quillo-quit");
  EXPECT_EQ(sent[0].payload, "null");
  EXPECT_EQ(sent[1].window, "overlay");
  EXPECT_EQ(sent[1].event, "quillo-notice");
  EXPECT_EQ(sent[1].payload, R"({"detail":null,"ms":2600,"session_id":null,"text":"Busy","tone":null})");
}

// The argument corpora the page's argument check is tested against too (one per command family):
// the same decode the dispatcher runs, then the records the command body reads.
class IpcArgumentCorpus : public ::testing::TestWithParam<std::string_view> {};

using Body = std::function<std::expected<void, std::string>(const base::json::Value&)>;

template <class T>
Body record_of(std::string_view command) {
  return [command](const base::json::Value& args) -> std::expected<void, std::string> {
    TRY(records::read<T>(command, args));
    return {};
  };
}

// The bodies that read an opaque argument by its owner's rules after the record.
template <class Nested, class T, auto member>
Body nested_of(std::string_view command, std::string_view key) {
  return [command, key](const base::json::Value& args) -> std::expected<void, std::string> {
    const auto read = TRY(records::read<T>(command, args));
    TRY(records::read_nested<Nested>(command, key, read.*member));
    return {};
  };
}

std::map<std::string_view, Body> bodies() {
  return {
      {"capture_start", record_of<CaptureStart>("capture_start")},
      {"capture_stop", record_of<CaptureStop>("capture_stop")},
      {"capture_get", record_of<CaptureId>("capture_get")},
      {"capture_delete", record_of<CaptureId>("capture_delete")},
      {"capture_import", record_of<CaptureId>("capture_import")},
      {"storage_preview", record_of<StoragePreview>("storage_preview")},
      {"storage_clear", record_of<StorageClear>("storage_clear")},
      {"import_model", record_of<ImportModel>("import_model")},
      {"capture_preview_start",
       nested_of<::transcription::TranscriptionOptions, CapturePreview, &CapturePreview::options>("capture_preview_start",
                                                                                                "options")},
      {"capture_preview",
       nested_of<::transcription::TranscriptionOptions, CapturePreview, &CapturePreview::options>("capture_preview",
                                                                                                "options")},
      {"credential_prompt", record_of<CredentialProvider>("credential_prompt")},
      {"credential_remove", record_of<CredentialProvider>("credential_remove")},
      {"shortcut_capture", record_of<ShortcutCapture>("shortcut_capture")},
      {"probe_result", record_of<ProbeResult>("probe_result")},
      {"session_event", record_of<SessionEvent>("session_event")},
      {"session_waiting", record_of<SessionWaiting>("session_waiting")},
      {"session_refused", record_of<SessionRefused>("session_refused")},
      {"modes_save", nested_of<cleanup::modes::ModeSettings, ModesSave, &ModesSave::settings>("modes_save", "settings")},
  };
}

TEST_P(IpcArgumentCorpus, DecodeThenRecords) {
  const char* source = std::getenv("PZ_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  auto text = base::fs::read_file(std::filesystem::path(source) / "apps/desktop/ipc/testdata" / GetParam());
  ASSERT_TRUE(text.has_value()) << text.error().describe();
  auto corpus = base::json::read<Corpus>(*text);
  ASSERT_TRUE(corpus.has_value()) << corpus.error().describe();
  ASSERT_FALSE(corpus->cases.empty());

  for (const auto& c : corpus->cases) {
    SCOPED_TRACE(c.name);
    const auto* command = commands::find(c.command);
    ASSERT_NE(command, nullptr) << c.command;
    auto decoded = arguments::decode(*command, c.args);
    if (c.expect != "ok") {
      ASSERT_FALSE(decoded.has_value()) << decoded->dump();
      EXPECT_EQ(decoded.error(), c.expect);
      EXPECT_FALSE(c.read.has_value()) << "a refused call reaches no body";
      continue;
    }
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    ASSERT_TRUE(c.decoded.has_value());
    EXPECT_EQ(*decoded, *c.decoded);
    const auto readers = bodies();
    const auto reader = readers.find(c.command);
    if (reader == readers.end()) {
      // A command whose body reads no argument: the corpus says nothing about a body's reading.
      EXPECT_FALSE(c.read.has_value()) << c.command << " has no argument record";
      continue;
    }
    auto read = reader->second(*decoded);
    const std::string outcome = read ? "ok" : read.error();
    EXPECT_EQ(outcome, c.read.value_or("ok"));
  }
}

// "capture" for capture-arguments.json.
std::string family_name(const ::testing::TestParamInfo<std::string_view>& file) {
  return std::string(file.param.substr(0, file.param.find('-')));
}

INSTANTIATE_TEST_SUITE_P(Families, IpcArgumentCorpus,
                         ::testing::Values("capture-arguments.json", "preview-arguments.json",
                                           "dictation-arguments.json", "modes-arguments.json",
                                           "probe-arguments.json", "app-arguments.json"),
                         family_name);

}  // namespace
}  // namespace shell::records
