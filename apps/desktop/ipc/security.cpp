#include "apps/desktop/ipc/security.h"

#include "apps/desktop/ipc/commands.h"

namespace shell::security {
namespace {

constexpr std::string_view kOrigin = "pellwick://localhost";
static_assert(kOrigin.starts_with(kScheme) && kOrigin.substr(kScheme.size(), 3) == "://" &&
              kOrigin.substr(kScheme.size() + 3) == kSchemeHost);

struct Parsed {
  bool local = false;
  std::string_view path;
};

// The address as it is spelled: the exact origin the shell serves, then the path up to a query or
// fragment. Nothing is decoded, folded or resolved, so no spelling that a parser would read as the
// same host or path (soft hyphens, full-width letters, "%69", dot segments, an empty port) passes.
Parsed parse(std::string_view url) {
  Parsed parsed;
  for (const char c : url)
    if (c <= 0x20 || c >= 0x7f) return parsed;  // an address the web view reports is plain ASCII
  if (!url.starts_with(kOrigin)) return parsed;
  const auto rest = url.substr(kOrigin.size());
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return parsed;
  parsed.local = true;
  parsed.path = rest.substr(0, rest.find_first_of("?#"));
  return parsed;
}

}  // namespace

bool local_url(std::string_view url) { return parse(url).local; }

bool document_url(std::string_view label, std::string_view url) {
  const auto parsed = parse(url);
  if (!parsed.local) return false;
  if (label == "main") return parsed.path.empty() || parsed.path == "/" || parsed.path == "/index.html";
  if (label == "overlay") return parsed.path == "/desktop-overlay.html";
  if (label == "tray-menu") return parsed.path == "/desktop-tray.html";
  return false;
}

bool frame_url(std::string_view label, std::string_view url) {
  if (label != "main") return false;
  const auto parsed = parse(url);
  if (!parsed.local || parsed.path != "/desktop-overlay.html") return false;
  // The keys of the query as spelled; a fragment ends the query and may not start before it.
  const auto mark = url.find_first_of("?#");
  if (mark == std::string_view::npos || url[mark] != '?') return false;
  std::string_view query = url.substr(mark + 1);
  query = query.substr(0, query.find('#'));
  for (;;) {
    const auto end = query.find('&');
    const auto pair = query.substr(0, end);
    if (pair.substr(0, pair.find('=')) == "preview") return true;
    if (end == std::string_view::npos) return false;
    query.remove_prefix(end + 1);
  }
}

std::optional<std::string_view> window_of(std::string_view command) {
  const auto* entry = commands::find(command);
  if (!entry) return std::nullopt;
  return entry->window;
}

bool allowed(std::string_view command, const Caller& caller) {
  const auto url = caller.current_url ? caller.current_url() : std::nullopt;
  if (!url || !document_url(caller.label, *url)) return false;
  const auto window = window_of(command);
  return window && *window == caller.label;
}

std::expected<void, std::string> window_only(const Caller& caller, std::string_view expected_label) {
  if (caller.label != expected_label) return std::unexpected(std::string(kUntrusted));
  const auto url = caller.current_url ? caller.current_url() : std::nullopt;
  if (!url || !document_url(expected_label, *url)) return std::unexpected(std::string(kUntrusted));
  return {};
}

}  // namespace shell::security
