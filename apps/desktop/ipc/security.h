// Which page may call what. A page reaches the native side only while it is the application's own
// document (the local origin, its window's own path) in the window its command belongs to; a page
// that navigated anywhere else loses every command. Pure functions of the address; any thread.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace shell::security {

// The custom scheme the window shell serves the embedded pages under, with its one host. The web
// view serves nothing else of ours: an http(s) host of the same name would be someone else's page.
inline constexpr std::string_view kScheme = "pellwick";
inline constexpr std::string_view kSchemeHost = "localhost";

inline constexpr std::string_view kUntrusted = "Untrusted document.";

// The calling web view: its window label and a way to read its current address (none when it has
// none or does not answer in time).
struct Caller {
  std::string label;
  std::function<std::optional<std::string>()> current_url;
};

// Exactly "pellwick://localhost", alone or followed by a path, query or fragment, compared byte for
// byte as spelled (no user name, password or port, not even an empty one); plain ASCII only.
bool local_url(std::string_view url);

// A local address whose path is one the window may show ("main": "", "/", "/index.html";
// "overlay": "/desktop-overlay.html"; "tray-menu": "/desktop-tray.html"). Query and fragment play
// no part.
bool document_url(std::string_view label, std::string_view url);

// A local address the window may load into a frame of its document besides its own: for "main",
// the floating panel page in its preview mode ("/desktop-overlay.html" with the query key
// "preview"), which the panel settings show live. The web view asks the same navigation question
// for frames as for the document, so without this the preview frame stays blank. Commands from
// such a frame stay refused: the trust check asks `document_url`.
bool frame_url(std::string_view label, std::string_view url);

// The window a command belongs to, or none for a name in no window's list (byte-exact).
std::optional<std::string_view> window_of(std::string_view command);

// The trust check before any command: the caller shows its window's own document and the command
// is on that window's list.
bool allowed(std::string_view command, const Caller& caller);

// The check every command body makes first: the caller is `expected_label` and shows its document.
std::expected<void, std::string> window_only(const Caller& caller, std::string_view expected_label);

}  // namespace shell::security
