#include "apps/desktop/dictation/context/desktop_sources.h"

#include <unistd.h>

#include <array>
#include <filesystem>
#include <string_view>

#include "base/fs/entry.h"
#include "platform/frontmost/process_launch.h"

namespace shell::context {
namespace {

// A clipboard larger than this is not read for context: the reader refuses anything past 64 KiB of
// text anyway, and an owner offering a large image must not be copied whole into this process.
constexpr std::size_t kReadLimit = 1 << 20;
// The text types in the order they are preferred; the first two are what current applications
// offer, the last two what older X clients still do.
constexpr std::array<std::string_view, 4> kTextTypes = {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain",
                                                        "STRING"};

class DesktopSources final : public Sources {
 public:
  DesktopSources(std::shared_ptr<platform::frontmost::Frontmost> frontmost,
                 std::shared_ptr<platform::clipboard::Clipboard> clipboard)
      : frontmost_(std::move(frontmost)), clipboard_(std::move(clipboard)) {}

  std::int32_t own_pid() override { return static_cast<std::int32_t>(::getpid()); }

  std::optional<Target> foreground() override { return frontmost_ ? frontmost_->foreground() : std::nullopt; }

  bool alive(const Target& target) override { return frontmost_ && frontmost_->alive(target); }

  std::optional<RunningApplication> running(std::int32_t pid) override {
    auto launched = platform::frontmost::launch_instant(pid);
    if (!launched) return std::nullopt;
    RunningApplication app;
    app.pid = pid;
    app.launched_at = *launched;
    app.name = platform::frontmost::process_name(pid);
    // The program's file name is what stays the same across launches and window titles.
    if (auto exe = base::fs::read_link("/proc/" + std::to_string(pid) + "/exe"))
      app.bundle_id = std::filesystem::path(*exe).filename().string();
    return app;
  }

  std::uint64_t clipboard_change_count() override { return clipboard_ ? clipboard_->change_count() : 0; }

  std::optional<std::string> clipboard_text() override {
    if (!clipboard_) return std::nullopt;
    auto content = clipboard_->read(kReadLimit);
    if (!content) return std::nullopt;
    for (auto wanted : kTextTypes)
      for (auto& [type, bytes] : content->types)
        if (type == wanted && bytes) return std::move(*bytes);
    return std::nullopt;
  }

 private:
  const std::shared_ptr<platform::frontmost::Frontmost> frontmost_;
  const std::shared_ptr<platform::clipboard::Clipboard> clipboard_;
};

}  // namespace

std::shared_ptr<Sources> desktop_sources(std::shared_ptr<platform::frontmost::Frontmost> frontmost,
                                         std::shared_ptr<platform::clipboard::Clipboard> clipboard) {
  return std::make_shared<DesktopSources>(std::move(frontmost), std::move(clipboard));
}

}  // namespace shell::context
