#pragma once
// What the context reader reads of the desktop besides accessible elements: this process's id,
// the frontmost application and whether one still runs, a running application's names, and the
// clipboard's plain text with its change count. Calls block briefly on the system; any thread.

#include <cstdint>
#include <optional>
#include <string>

#include "apps/desktop/dictation/context/target.h"

namespace shell::context {

struct RunningApplication {
  std::int32_t pid = 0;
  std::optional<double> launched_at;
  bool terminated = false;
  std::optional<std::string> name;       // the name the user sees
  std::optional<std::string> bundle_id;  // the application's stable identifier
};

class Sources {
 public:
  virtual ~Sources() = default;
  virtual std::int32_t own_pid() = 0;
  // The frontmost application; nothing when there is none or it cannot be identified.
  virtual std::optional<Target> foreground() = 0;
  // The application is still running under the same identity.
  virtual bool alive(const Target& target) = 0;
  virtual std::optional<RunningApplication> running(std::int32_t pid) = 0;
  // A number that changes whenever the clipboard's content changes.
  virtual std::uint64_t clipboard_change_count() = 0;
  // The clipboard's plain text (raw bytes, UTF-8 expected), if it holds text.
  virtual std::optional<std::string> clipboard_text() = 0;
};

}  // namespace shell::context
