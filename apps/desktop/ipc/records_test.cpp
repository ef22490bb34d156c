#include "apps/desktop/ipc/records.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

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
                                                 field("decoded", &T::decoded));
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
      conforms_to_command<PrepareDelivery>(doc),
      conforms_to_command<DeliverTranscript>(doc),
      conforms_to_event<PreviewText>(doc),
      conforms_to_event<HotkeyEdge>(doc),
      conforms_to_event<FnCapture>(doc),
      conforms_to_event<WaitingCount>(doc),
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

// The capture corpus the page's argument check is tested against too: the same decode the
// dispatcher runs, then the record the command body reads.
TEST(IpcRecords, CaptureArgumentCorpus) {
  const char* source = std::getenv("PZ_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  auto text = base::fs::read_file(std::filesystem::path(source) / "apps/desktop/ipc/testdata/capture-arguments.json");
  ASSERT_TRUE(text.has_value()) << text.error().describe();
  auto corpus = base::json::read<Corpus>(*text);
  ASSERT_TRUE(corpus.has_value()) << corpus.error().describe();
  ASSERT_FALSE(corpus->cases.empty());

  using Body = std::function<std::expected<void, std::string>(const base::json::Value&)>;
  const auto body = [](auto record, std::string_view command) -> Body {
    return [command](const base::json::Value& args) -> std::expected<void, std::string> {
      auto read = records::read<decltype(record)>(command, args);
      if (!read) return std::unexpected(read.error());
      return {};
    };
  };
  const std::map<std::string_view, Body> readers = {
      {"capture_start", body(CaptureStart{}, "capture_start")},
      {"capture_stop", body(CaptureStop{}, "capture_stop")},
      {"capture_get", body(CaptureId{}, "capture_get")},
      {"capture_delete", body(CaptureId{}, "capture_delete")},
      {"capture_import", body(CaptureId{}, "capture_import")},
  };
  for (const auto& c : corpus->cases) {
    SCOPED_TRACE(c.name);
    const auto* command = commands::find(c.command);
    ASSERT_NE(command, nullptr) << c.command;
    auto decoded = arguments::decode(*command, c.args);
    if (c.expect != "ok") {
      ASSERT_FALSE(decoded.has_value()) << decoded->dump();
      EXPECT_EQ(decoded.error(), c.expect);
      continue;
    }
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    ASSERT_TRUE(c.decoded.has_value());
    EXPECT_EQ(*decoded, *c.decoded);
    if (auto reader = readers.find(c.command); reader != readers.end()) {
      auto read = reader->second(*decoded);
      EXPECT_TRUE(read.has_value()) << read.error();
    }
  }
}

}  // namespace
}  // namespace shell::records
