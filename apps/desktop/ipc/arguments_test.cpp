/*
 * Drives decode through one table of calls, each row giving a command name, the argument text and
 * the expected object or refusal. The command entries come from the real table through
 * commands::find, so the rows also depend on the keys, types and required flags declared there. A
 * change to a declared argument can therefore fail a row without any change in decode.
 */
#include "apps/desktop/ipc/arguments.h"

#include <gtest/gtest.h>

namespace shell::arguments {
namespace {

// The views stay valid because the rows are built from string literals.
struct Case {
  std::string_view command;
  std::string_view args;
  std::optional<std::string_view> decoded;  // the decoded object's JSON, or none for a refusal
  // Matched as a substring, so a row can name the key and leave the exact reason open.
  std::string_view refusal = "";            // a fragment of the refusal
};

TEST(ArgumentDecoding, Table) {
  // The 18446744073709551615 row is 2^64-1, which a detour through a double would turn into 2^64;
  // it shows that integers stay exact. In the row with deviceId and other, decode looks up
  // declared keys only, so other never reaches the result.
  const Case cases[] = {
      // UUIDs in every accepted form come out canonical.
      {"capture_get", R"({"id":"0123456789ABCDEF0123456789abcdef"})", R"({"id":"01234567-89ab-cdef-0123-456789abcdef"})"},
      {"capture_get", R"({"id":"{01234567-89ab-cdef-0123-456789abcdef}"})", R"({"id":"01234567-89ab-cdef-0123-456789abcdef"})"},
      {"capture_get", R"({"id":"urn:uuid:01234567-89AB-cdef-0123-456789abcdef"})",
       R"({"id":"01234567-89ab-cdef-0123-456789abcdef"})"},
      {"capture_get", R"({"id":"not-a-uuid"})", std::nullopt, "invalid args `id` for command `capture_get`"},
      {"capture_get", R"({"id":7})", std::nullopt, "invalid args `id`"},
      {"capture_get", R"({})", std::nullopt, "command capture_get missing required key id"},
      {"capture_start", R"({"id":"01234567-89ab-cdef-0123-456789abcdef"})", std::nullopt, "missing required key language"},
      // Integers: the whole u64 range, nothing negative or fractional; count up to 2^32-1.
      {"session_waiting", R"({"count":0})", R"({"count":0})"},
      {"session_waiting", R"({"count":4294967295})", R"({"count":4294967295})"},
      {"session_waiting", R"({"count":4294967296})", std::nullopt, "invalid args `count`"},
      {"session_waiting", R"({"count":-1})", std::nullopt, "invalid args `count`"},
      {"session_waiting", R"({"count":2.5})", std::nullopt, "invalid args `count`"},
      {"session_waiting", R"({"count":1e2})", std::nullopt, "invalid args `count`"},
      {"portable_rollback",
       R"({"importId":"01234567-89ab-cdef-0123-456789abcdef","rollbackSnapshotId":"01234567-89ab-cdef-0123-456789abcdef","expectedLocalRevision":18446744073709551615})",
       R"({"expectedLocalRevision":18446744073709551615,"importId":"01234567-89ab-cdef-0123-456789abcdef","rollbackSnapshotId":"01234567-89ab-cdef-0123-456789abcdef"})"},
      // Optional keys: absent and null are both none; unknown keys are ignored.
      {"select_microphone", R"({})", R"({"deviceId":null})"},
      {"select_microphone", R"({"deviceId":null,"other":1})", R"({"deviceId":null})"},
      {"capture_stop", R"({})", R"({"transcribe":null})"},
      {"dictation_probe_receipt", "", R"({"elapsedMs":null,"visibleMs":null})"},
      {"storage_preview", R"({"beforeMs":null,"history":true})", R"({"beforeMs":null,"history":true})"},
      {"overlay_action", R"({"action":"shown","shown":{"epoch":"e"}})",
       R"({"action":"shown","epoch":null,"nonce":null,"revision":null,"shown":{"epoch":"e"}})"},
      // Numbers read as floats; strings and booleans by type.
      {"tray_menu_measured", R"({"width":260,"height":-1.5})", R"({"height":-1.5,"width":260.0})"},
      {"tray_menu_measured", R"({"width":"260","height":1})", std::nullopt, "invalid args `width`"},
      {"shortcut_capture", R"({"active":1})", std::nullopt, "invalid args `active`"},
      {"probe_result", R"({"result":{"a":true,"b":false}})", R"({"result":{"a":true,"b":false}})"},
      {"probe_result", R"({"result":{"a":1}})", std::nullopt, "invalid args `result`"},
      {"session_event", R"({"message":[1,"x",null]})", R"({"message":[1,"x",null]})"},
      // Not an argument object at all.
      {"data_location", "[]", std::nullopt, "invalid args"},
      {"data_location", R"({"a":1,"a":2})", std::nullopt, "invalid args"},
  };
  for (const auto& c : cases) {
    // Adds the command and its arguments to each failure message, since all rows share the same
    // assertions.
    SCOPED_TRACE(std::string(c.command) + " " + std::string(c.args));
    const auto* command = commands::find(c.command);
    // Stops at an unknown command name before the pointer is dereferenced; a failed ASSERT ends
    // the whole test, so later rows do not run.
    ASSERT_NE(command, nullptr);
    auto decoded = decode(*command, c.args);
    if (c.decoded) {
      ASSERT_TRUE(decoded.has_value()) << decoded.error();
      // Compared as parsed values, so key order and spacing in the expected text do not matter.
      EXPECT_EQ(*decoded, base::json::Value::parse(*c.decoded));
    } else {
      // If a refusal was expected but decoding succeeded, the decoded object is printed.
      ASSERT_FALSE(decoded.has_value()) << decoded->dump();
      EXPECT_NE(decoded.error().find(c.refusal), std::string::npos) << decoded.error();
    }
  }
}

}  // namespace
}  // namespace shell::arguments
