/*
 * Builds the table of page commands for the licence list, one notice's text, the notices folder
 * and the outside links. The handlers first admit only the main window, then look up what they
 * need, and TRY turns a failure on the way into the command's error text. The three notice
 * commands depend on the application's resources folder, while links go from a name to an address
 * to the opener.
 */
#include "apps/desktop/notices/commands.h"

#include <fmt/format.h>

#include "apps/desktop/notices/folders.h"
#include "apps/desktop/notices/notices.h"
#include "apps/desktop/pages/identity.h"
#include "apps/desktop/sign_in/browser.h"
#include "base/result.h"

namespace notices {
namespace {

using Json = base::json::Value;

// Asked on each call rather than once at registration, so a change to the application's folder
// counts from the next command.
std::expected<std::filesystem::path, std::string> resources(const shell::Application& app) {
  if (app.resources.empty()) return std::unexpected(std::string(kPathUnavailable));
  return app.resources;
}

}  // namespace

std::optional<std::string> link_address(std::string_view name) {
  // The legal pages' base is a build setting; the support address is the identity document's, which
  // the About page shows too.
  if (name == "terms" || name == "privacy" || name == "security") return fmt::format("{}/{}", PZ_LEGAL_BASE, name);
  if (name == "support") {
    const auto id = context::identity();
    // Without an identity document the result is the same empty one as for an unknown name, and
    // legal_open then answers kUnknownLink.
    if (!id) return std::nullopt;
    return fmt::format("mailto:{}", id->support_mail);
  }
  if (name == "key-openai") return "https://platform.openai.com/api-keys";
  if (name == "key-gemini") return "https://aistudio.google.com/apikey";
  if (name == "key-grok") return "https://console.x.ai";
  if (name == "key-openrouter") return "https://openrouter.ai/keys";
  return std::nullopt;
}

shell::Operations operations(const std::shared_ptr<shell::Application>& app) {
  shell::Operations ops;
  ops["notices_index"] = [app](const shell::security::Caller& c, const Json&) -> shell::Answer {
    TRY(shell::security::window_only(c, "main"));
    const auto folder = TRY(resources(*app));
    // to_json gives text; parsing it back makes the answer a JSON array instead of a string that
    // holds JSON.
    return Json::parse(to_json(TRY(index(folder))));
  };
  ops["notice_text"] = [app](const shell::security::Caller& c, const Json& args) -> shell::Answer {
    TRY(shell::security::window_only(c, "main"));
    const auto folder = TRY(resources(*app));
    return Json(TRY(text(folder, args.at("path").get<std::string>())));
  };
  ops["notices_folder"] = [app](const shell::security::Caller& c, const Json&) -> shell::Answer {
    TRY(shell::security::window_only(c, "main"));
    const auto folder = TRY(resources(*app));
    TRY(show_data_folder(*app, folder / "notices"));
    return nullptr;
  };
  ops["legal_open"] = [app](const shell::security::Caller& c, const Json& args) -> shell::Answer {
    TRY(shell::security::window_only(c, "main"));
    const auto address = link_address(args.at("kind").get<std::string>());
    // The page sends a name and never an address, so nothing outside the table reaches the opener.
    if (!address) return std::unexpected(std::string(kUnknownLink));
    // The failure text ends with the address, which lets the user open the page by hand.
    if (!shell::sign_in::open_browser(app->opener, *address))
      return std::unexpected(fmt::format("{}{}", kPageNotOpened, *address));
    return nullptr;
  };
  return ops;
}

}  // namespace notices
