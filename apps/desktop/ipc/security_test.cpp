/*
 * Tables of calls that pin the trust rules of security.h: which address counts as a window's
 * document, which may be loaded in a frame, which window owns each command, and what a refusal
 * says. The address tests call the checks directly, while the command tests build a Caller by
 * hand, so no web view or window is needed. The tests share no state and may run in any order. The
 * command table is read from commands::all(), so adding or moving a command changes the counts
 * here.
 */
#include "apps/desktop/ipc/security.h"

#include <gtest/gtest.h>

#include <set>

#include "apps/desktop/ipc/commands.h"

namespace shell::security {
namespace {

// Stands in for a web view: `url` is what it answers when asked for its address, and nullopt plays
// a view that has none. The lambda holds its own copy, so the Caller outlives the arguments and
// gives the same answer however often a check asks.
Caller caller(std::string label, std::optional<std::string> url) {
  return Caller{std::move(label), [url] { return url; }};
}

TEST(SecurityUrls, DocumentTable) {
  struct Case {
    std::string_view label;
    std::string_view url;
    bool document;
  };
  const Case cases[] = {
      {"main", "pellwick://localhost/index.html", true},
      {"main", "pellwick://localhost/", true},
      {"main", "pellwick://localhost", true},
      {"main", "pellwick://localhost/index.html?tab=home#top", true},
      // Only the origin the shell serves: an http(s) host of that name is not ours.
      {"main", "http://pellwick.localhost/index.html", false},
      {"main", "https://pellwick.localhost/", false},
      {"main", "http://pellwick.localhost\u200B/", false},
      // Compared as spelled, never after decoding, folding or resolving.
      {"main", "pellwick://loca\u00ADlhost/", false},
      {"main", "pellwick://\uFF4C\uFF4F\uFF43\uFF41\uFF4C\uFF48\uFF4F\uFF53\uFF54/", false},
      {"main", "pellwick://localhost/%69ndex.html", false},
      {"main", "pellwick://localhost/a/../index.html", false},
      {"main", "pellwick://localhost/./index.html", false},
      {"main", "pellwick://localhost:/index.html", false},
      {"main", "pellwick://localhost.", false},
      {"main", "pellwick://LOCALHOST/", false},
      {"main", "Pellwick://localhost/", false},
      {"main", "pellwick://localhostx/", false},
      {"main", "pellwick:localhost/", false},
      {"main", "pellwick://localhost#x", true},
      {"main", "pellwick://localhost?x=/index.html", true},
      {"main", "pellwick://localhost/index.htm", false},
      {"main", "pellwick://localhost/desktop-tray.html", false},
      {"main", "pellwick://localhost:80/index.html", false},
      {"main", "http://pellwick.localhost:80/", false},
      {"main", "pellwick://user@localhost/index.html", false},
      {"main", "pellwick://user:pw@localhost/index.html", false},
      {"main", "pellwick://example.com/index.html", false},
      {"main", "http://localhost/index.html", false},
      {"main", "https://example.com/index.html", false},
      {"main", "file:///index.html", false},
      {"main", "not a url", false},
      {"main", "", false},
      {"tray-menu", "pellwick://localhost/desktop-tray.html", true},
      {"tray-menu", "pellwick://localhost/index.html", false},
      {"overlay", "pellwick://localhost/desktop-overlay.html?x=1", true},
      {"overlay", "pellwick://localhost/desktop-tray.html", false},
      {"other", "pellwick://localhost/index.html", false},
  };
  for (const auto& c : cases) {
    // All rows share one EXPECT line, so the trace is what tells which label and address failed.
    SCOPED_TRACE(std::string(c.label) + " " + std::string(c.url));
    EXPECT_EQ(document_url(c.label, c.url), c.document);
  }
  // The origin check alone accepts a path that is no window's page, so it cannot replace
  // document_url before a command.
  EXPECT_TRUE(local_url("pellwick://localhost/anything"));
  EXPECT_FALSE(local_url(std::string_view("pellwick://localhost/\0x", 24)));
}

// The panel settings' live preview is the only other page a window may load into a frame.
TEST(SecurityFrames, MainMayFrameThePanelPageInPreviewModeOnly) {
  struct Case {
    std::string_view label, url;
    bool frame;
  };
  // The key has to be spelled exactly "preview" and stand in the query: it counts without a value
  // and after other keys, but "previews" or a fragment "#preview" does not. The overlay row is
  // refused although the panel page is that window's own document, since frame_url answers only
  // for the extra pages and document_url for the window's own.
  const Case cases[] = {
      {"main", "pellwick://localhost/desktop-overlay.html?preview", true},
      {"main", "pellwick://localhost/desktop-overlay.html?a=b&preview=1", true},
      {"main", "pellwick://localhost/desktop-overlay.html", false},
      {"main", "pellwick://localhost/desktop-overlay.html?previews", false},
      {"main", "pellwick://localhost/desktop-overlay.html#preview", false},
      {"main", "pellwick://localhost/desktop-tray.html?preview", false},
      {"main", "https://example.com/desktop-overlay.html?preview", false},
      {"overlay", "pellwick://localhost/desktop-overlay.html?preview", false},
      {"tray-menu", "pellwick://localhost/desktop-overlay.html?preview", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + std::string(c.url));
    EXPECT_EQ(frame_url(c.label, c.url), c.frame);
  }
  // A frame's page is never the window's own document, so its commands stay refused.
  EXPECT_FALSE(document_url("main", "pellwick://localhost/desktop-overlay.html?preview"));
}

// The pages' 88 commands, and one more that only the panel's test page calls (its operation is
// registered only in a run with a test page script).
TEST(SecurityCommands, TableHoldsEightyEightNamesAndOneTestCommandOnePerWindow) {
  // A name listed twice makes the insert below fail, which matters because window_of can give only
  // one window for a command.
  std::set<std::string_view> names;
  // A window not met before starts from zero when first indexed, so no labels need to be entered
  // beforehand.
  std::map<std::string_view, int> per_window;
  for (const auto& c : commands::all()) {
    EXPECT_TRUE(names.insert(c.name).second) << c.name;
    per_window[c.window] += 1;
    EXPECT_GE(c.name.size(), 10u) << c.name;
    // Both bounds are inclusive: "microphone_prefer_built_in" has exactly 26 characters and
    // passes, so a longer name needs this limit raised.
    EXPECT_LE(c.name.size(), 26u) << c.name;
  }
  // The counts below add up to the same number, 83 + 4 + 2 = 89. As each entry has its own name,
  // no command can belong to a fourth window label.
  EXPECT_EQ(names.size(), 89u);
  EXPECT_TRUE(names.contains("test_end_panel_page"));
  EXPECT_EQ(per_window["main"], 83);
  EXPECT_EQ(per_window["tray-menu"], 4);
  EXPECT_EQ(per_window["overlay"], 2);
}

// The refused rows vary the command, the label or the address: a wrong window with its own correct
// page, a right window showing another window's page, a name one letter too long, empty or in
// capitals, a port in the address, no address, and a label that owns no commands.
TEST(SecurityCommands, AllowedTable) {
  const std::string main_doc = "pellwick://localhost/index.html";
  const std::string tray_doc = "pellwick://localhost/desktop-tray.html";
  const std::string panel_doc = "pellwick://localhost/desktop-overlay.html";
  struct Case {
    std::string command;
    std::string label;
    std::optional<std::string> url;
    bool allowed;
  };
  const Case cases[] = {
      {"capture_start", "main", main_doc, true},
      {"data_location", "main", main_doc + "?q=1#f", true},
      {"capture_start", "tray-menu", tray_doc, false},
      {"capture_start", "overlay", panel_doc, false},
      {"overlay_action", "main", main_doc, false},
      {"overlay_action", "overlay", panel_doc, true},
      {"tray_menu_dismiss", "overlay", panel_doc, false},
      {"tray_menu_dismiss", "tray-menu", tray_doc, true},
      {"capture_starts", "main", main_doc, false},
      {"", "main", main_doc, false},
      {"CAPTURE_START", "main", main_doc, false},
      {"capture_start", "main", tray_doc, false},
      {"capture_start", "main", "pellwick://localhost:1/index.html", false},
      {"capture_start", "main", std::nullopt, false},
      {"capture_start", "settings", main_doc, false},
  };
  // The Caller is built anew for each row, so one row's address cannot reach the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " from " + c.label);
    EXPECT_EQ(allowed(c.command, caller(c.label, c.url)), c.allowed);
  }
}

// Success carries no value, and each refusal carries the same sentence, so a page cannot tell from
// it whether its label or its address was turned down.
TEST(SecurityCommands, WindowOnly) {
  EXPECT_TRUE(window_only(caller("main", "pellwick://localhost/"), "main").has_value());
  // The tray menu shows its own document here, so the refusal comes from the label alone; the rows
  // after it keep the label right and vary the address.
  EXPECT_EQ(window_only(caller("tray-menu", "pellwick://localhost/desktop-tray.html"), "main").error(), kUntrusted);
  EXPECT_EQ(window_only(caller("main", "https://example.com/"), "main").error(), kUntrusted);
  EXPECT_EQ(window_only(caller("main", "http://pellwick.localhost/"), "main").error(), kUntrusted);
  EXPECT_EQ(window_only(caller("main", "https://pellwick.localhost/index.html"), "main").error(), kUntrusted);
  EXPECT_EQ(window_only(caller("main", std::nullopt), "main").error(), kUntrusted);
}

}  // namespace
}  // namespace shell::security
