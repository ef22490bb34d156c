#include "apps/desktop/onboarding/onboarding.h"

#include "apps/desktop/ipc/records.h"
#include "apps/desktop/storage/atomic_json.h"
#include "base/fs/folder.h"
#include "base/fs/read.h"
#include "base/json/codec.h"
#include "base/result.h"

namespace shell::onboarding {
struct Stored {
  std::uint32_t completed_version = 0;
};
struct View {
  std::uint32_t completed_version = 0;
  std::uint32_t current_version = kCurrentVersion;
};
struct Status {
  bool supported = true;
  bool trusted = false;
  bool tap_active = false;
  std::optional<std::int64_t> globe_action;
};
struct Save {
  std::uint32_t completed = 0;
};
}  // namespace shell::onboarding

template <>
struct base::json::Record<shell::onboarding::Stored> {
  using T = shell::onboarding::Stored;
  static constexpr std::string_view name = "Onboarding";
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(field("completed_version", &T::completed_version));
};
template <>
struct base::json::Record<shell::onboarding::View> {
  using T = shell::onboarding::View;
  static constexpr std::string_view name = "OnboardingView";
  static constexpr auto fields = std::make_tuple(field("completed_version", &T::completed_version),
                                                 field("current_version", &T::current_version));
};
template <>
struct base::json::Record<shell::onboarding::Status> {
  using T = shell::onboarding::Status;
  static constexpr std::string_view name = "AccessibilityStatus";
  static constexpr auto fields =
      std::make_tuple(field("supported", &T::supported), field("trusted", &T::trusted),
                      field("tap_active", &T::tap_active), field("globe_action", &T::globe_action, kNullWhenAbsent));
};
template <>
struct base::json::Record<shell::onboarding::Save> {
  using T = shell::onboarding::Save;
  static constexpr std::string_view name = "onboarding_save";
  static constexpr auto fields = std::make_tuple(field("completed", &T::completed));
};

namespace shell::onboarding {
namespace {

using Json = base::json::Value;

Json view(std::uint32_t completed_version) { return Json::parse(base::json::to_text(View{completed_version})); }

}  // namespace

std::uint32_t completed(const std::filesystem::path& root) {
  auto text = base::fs::read_file(root / "State" / kFile);
  if (!text) return 0;
  auto stored = base::json::read<Stored>(*text);
  return stored ? stored->completed_version : 0;
}

Operations operations(const std::shared_ptr<Application>& app) {
  Operations ops;
  ops["onboarding_get"] = [app](const security::Caller& c, const Json&) -> Answer {
    TRY(security::window_only(c, "main"));
    return view(completed(app->root));
  };
  ops["onboarding_save"] = [app](const security::Caller& c, const Json& args) -> Answer {
    TRY(security::window_only(c, "main"));
    const auto save = TRY(records::read<Save>(args));
    (void)base::fs::make_private_dir(app->root / "State");  // a failure shows in the write
    if (!storage::atomic_json(app->root / "State" / kFile, base::json::to_text(Stored{save.completed})))
      return std::unexpected(std::string(kNotRecorded));
    return view(save.completed);
  };
  ops["accessibility_status"] = [app](const security::Caller& c, const Json&) -> Answer {
    TRY(security::window_only(c, "main"));
    // X11 has no globe-key setting: globe_action stays null.
    Status status;
    status.trusted = app->keyboard && app->keyboard->available();
    status.tap_active = app->hook && app->hook->active();
    return Json::parse(base::json::to_text(status));
  };
  // No permission to grant and no settings pane for it on X11: nothing to start.
  ops["accessibility_open"] = [](const security::Caller& c, const Json&) -> Answer {
    TRY(security::window_only(c, "main"));
    return nullptr;
  };
  return ops;
}

}  // namespace shell::onboarding
