/*
 * Tests the schema from two sides. One test walks the command table and the embedded schema in
 * step and expects them to agree; the other breaks a small valid document one rule at a time and
 * expects load() to refuse it with a message that names the fault.
 */
#include "apps/desktop/ipc/schema.h"

#include <gtest/gtest.h>

#include "apps/desktop/ipc/commands.h"

namespace shell::schema {
namespace {

TEST(IpcSchema, CommandTableIsTheEmbeddedSchema) {
  const auto& schema = embedded();
  // Fatal on purpose: the loop indexes both lists with the same i, so their lengths must agree
  // first. It also means the table has to keep the schema's order.
  ASSERT_EQ(commands::all().size(), schema.commands.size());
  for (std::size_t i = 0; i < schema.commands.size(); ++i) {
    const auto& doc = schema.commands[i];
    const auto& command = commands::all()[i];
    SCOPED_TRACE(doc.name);
    // Compares addresses: find() has to return the table's own entry, not an equal one.
    EXPECT_EQ(commands::find(doc.name), &command);
    EXPECT_EQ(command.window, doc.window);
    // Compares two yes-or-no answers, since the table holds an enum and the schema a text.
    EXPECT_EQ(command.runs_on == commands::RunsOn::main_thread, doc.runs_on == "main_thread");
    ASSERT_EQ(command.args.size(), doc.args.size());
    for (std::size_t a = 0; a < doc.args.size(); ++a) {
      EXPECT_EQ(command.args[a].key, doc.args[a].key);
      EXPECT_EQ(command.args[a].required, doc.args[a].required);
    }
  }
  // The loop leaves argument types out, so two of them are checked by name here.
  EXPECT_EQ(commands::find("capture_start")->args[0].type, commands::Type::uuid);
  EXPECT_EQ(commands::find("session_waiting")->args[0].type, commands::Type::count);
  // A lookup needs the exact name: a capital letter or an empty name finds nothing.
  EXPECT_EQ(commands::find("Capture_start"), nullptr);
  EXPECT_EQ(commands::find(""), nullptr);
}

// A small valid document; each case below breaks one rule of it.
constexpr std::string_view kValid = R"({"about":"a","version":1,
  "commands":[{"name":"go","window":"main","runs_on":"task","args":[{"key":"id","type":"uuid","required":true}],
               "result":{"type":"record","record":"thing"}}],
  "events":[{"name":"quillo-go","window":"overlay","payload":{"type":"record","record":"thing"}}],
  "records":{"thing":{"about":"t","fields":[{"key":"kind","type":"string","values":["a"]}]}}})";

TEST(IpcSchema, LoaderRefusesBrokenDocuments) {
  // The unchanged document has to load, otherwise a refusal below could come from the base text
  // and not from the case's edit.
  ASSERT_TRUE(load(kValid).has_value()) << load(kValid).error();
  struct Case {
    std::string_view from, to, refusal;
  };
  // Only the first match of `from` is replaced, so a pattern must meet its intended place first.
  // The text "record":"thing"}}], ends both the command's result and the event's payload; the
  // commands come first, so the result is the one changed.
  const Case cases[] = {
      {R"("version":1)", R"("version":2)", "version 2 is not 1"},
      {R"("about":"a",)", "", "missing field `about`"},
      {R"("about":"a",)", R"("about":"a","extra":1,)", "unknown field `extra`"},
      {R"("about":"a",)", R"("about":"a","about":"b",)", "duplicate"},
      {R"("type":"uuid")", R"("type":"guid")", "commands[0] (go).args[0]: unknown type \"guid\""},
      {R"("type":"uuid")", R"("type":"null")", "unknown type \"null\""},
      {R"("window":"main")", R"("window":"side")", "commands[0] (go): unknown window \"side\""},
      {R"("runs_on":"task")", R"("runs_on":"pool")", "unknown runs_on \"pool\""},
      {R"("key":"id",)", "", "commands[0] (go).args[0]: needs a key"},
      {R"("required":true)", R"("required":false,"nullable":true)", "an argument that may be null"},
      {R"("record":"thing"}}],)", R"("record":"other"}}],)", "commands[0] (go).result: no record \"other\""},
      {R"("window":"overlay")", R"("window":"tray")", "events[0] (quillo-go): unknown window \"tray\""},
      {R"("payload":{"type")", R"("payload":{"key":"k","type")", "events[0] (quillo-go).payload: a value has no key"},
      {R"("type":"string","values")", R"("type":"boolean","values")", "records.thing.fields[0]: values belong to a string"},
      {R"("required":true}],)", R"("required":true},{"key":"id","type":"string"}],)", "args[1]: key given twice"},
      {R"(}],
  "events")", R"(},{"name":"go","window":"main","runs_on":"task","args":[]}],
  "events")", "commands[1] (go): the name is empty or given twice"},
      {R"("version":1)", R"("version":"1")", "version: invalid type: string"},
      {R"("records":)", R"("records":[],"x":)", "records"},
  };
  for (const auto& c : cases) {
    std::string text(kValid);
    const auto at = text.find(c.from);
    // Stops a case whose pattern no longer occurs in kValid; without a change the document would
    // simply load.
    ASSERT_NE(at, std::string::npos) << c.from;
    text.replace(at, c.from.size(), c.to);
    SCOPED_TRACE(text);
    auto loaded = load(text);
    ASSERT_FALSE(loaded.has_value());
    // Looks for a part of the message, so a case can leave out the place or the rest of the
    // wording.
    EXPECT_NE(loaded.error().find(c.refusal), std::string::npos) << loaded.error();
  }
}

}  // namespace
}  // namespace shell::schema
