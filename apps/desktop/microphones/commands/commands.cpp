/*
 * Builds the operations the settings page calls to list microphones, pick one and switch the
 * built-in preference. Each operation checks the calling window, reads its arguments if it has
 * any, and then asks the capture service through `answer`, which turns the result into JSON or an
 * error sentence. The window check comes first, so a foreign page gets the trust refusal whatever
 * arguments it sent.
 */
#include "apps/desktop/microphones/commands/commands.h"

#include <optional>

#include "apps/desktop/ipc/records.h"
#include "base/result.h"
#include "base/runtime/firewall.h"

namespace shell::records {
// A null `deviceId` arrives as nothing and selects the system default.
struct SelectMicrophone {
  std::optional<std::string> device_id;
};
struct PreferBuiltIn {
  bool enabled = false;
};
}  // namespace shell::records

// The page sends "deviceId", while the list it gets back uses "selected_id". The keys are a
// contract with the page, so renaming the member must leave the string alone.
template <>
struct base::json::Record<shell::records::SelectMicrophone> {
  using T = shell::records::SelectMicrophone;
  static constexpr std::string_view name = "select_microphone";
  static constexpr auto fields = std::make_tuple(field("deviceId", &T::device_id));
};
template <>
struct base::json::Record<shell::records::PreferBuiltIn> {
  using T = shell::records::PreferBuiltIn;
  static constexpr std::string_view name = "microphone_prefer_built_in";
  static constexpr auto fields = std::make_tuple(field("enabled", &T::enabled));
};

namespace microphones::commands {
namespace {

using Json = base::json::Value;
using List = std::expected<MicrophoneList, std::string>;

// The capture service's answer; `unavailable` when the request itself did not complete.
shell::Answer answer(std::string_view unavailable, const std::function<List()>& request) {
  // Empty until the request returns, which keeps a request that never finished apart from one that
  // finished with the service's own error.
  std::optional<List> got;
  if (!base::runtime::guarded("microphone request", [&] { got = request(); }) || !got)
    return std::unexpected(std::string(unavailable));
  // The service's sentence goes to the page unchanged, such as the refusal to switch microphones
  // while recording.
  if (!*got) return std::unexpected(std::move(*got).error());
  // to_json yields text but an Answer holds a JSON value, hence the parse.
  return Json::parse(to_json(**got));
}

}  // namespace

// Each operation holds its own shared pointer, so the application stays alive as long as the
// returned map does.
shell::Operations operations(const std::shared_ptr<shell::Application>& app) {
  shell::Operations ops;
  ops["list_microphones"] = [app](const shell::security::Caller& c, const Json&) -> shell::Answer {
    TRY(shell::security::window_only(c, "main"));
    const auto capture = app->state->capture;
    return answer(kListUnavailable, [&] { return capture.microphones(); });
  };
  ops["select_microphone"] = [app](const shell::security::Caller& c, const Json& args) -> shell::Answer {
    TRY(shell::security::window_only(c, "main"));
    const auto request = TRY(shell::records::read<shell::records::SelectMicrophone>(args));
    const auto capture = app->state->capture;
    // Capturing `request` by reference is sound because `answer` has the result in hand before it
    // returns.
    return answer(kSelectionUnavailable, [&] { return capture.select_microphone(request.device_id); });
  };
  ops["microphone_prefer_built_in"] = [app](const shell::security::Caller& c, const Json& args) -> shell::Answer {
    TRY(shell::security::window_only(c, "main"));
    const auto request = TRY(shell::records::read<shell::records::PreferBuiltIn>(args));
    const auto capture = app->state->capture;
    return answer(kSettingsUnavailable, [&] { return capture.prefer_built_in(request.enabled); });
  };
  return ops;
}

}  // namespace microphones::commands
