#include "apps/desktop/ipc/security.h"

#include <glib.h>

#include <memory>

#include "apps/desktop/ipc/commands.h"

namespace shell::security {
namespace {

struct UriFree {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};

std::string_view text(const char* value) { return value ? std::string_view(value) : std::string_view(); }

struct Parsed {
  bool local = false;
  std::string path;
};

Parsed parse(std::string_view url) {
  Parsed parsed;
  const std::string owned(url);
  if (owned.find('\0') != std::string::npos) return parsed;
  // Encoded: the path is compared as the page's address spells it, never after decoding.
  std::unique_ptr<GUri, UriFree> uri(g_uri_parse(owned.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_HAS_PASSWORD), nullptr));
  if (!uri) return parsed;
  const auto scheme = text(g_uri_get_scheme(uri.get()));
  const auto host = text(g_uri_get_host(uri.get()));
  const bool ours = (scheme == kScheme && host == kSchemeHost) ||
                    ((scheme == "http" || scheme == "https") && host == kLocalHost);
  parsed.local = ours && g_uri_get_user(uri.get()) == nullptr && g_uri_get_password(uri.get()) == nullptr &&
                 g_uri_get_port(uri.get()) == -1;
  parsed.path = text(g_uri_get_path(uri.get()));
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
