#include "base/runtime/firewall.h"

#include <fmt/format.h>

#include <exception>

#include "base/log/log.h"

namespace base::runtime {

void log_escaped(std::string_view where) noexcept {
  try {
    try {
      throw;
    } catch (const std::exception& e) {
      log::error(fmt::format("{}: exception escaped: {}", where, e.what()));
    } catch (...) {
      log::error(fmt::format("{}: exception of unknown type escaped", where));
    }
  } catch (...) {
    // Formatting itself failed (out of memory): a line without detail is better than none.
    log::error("exception escaped a thread entry");
  }
}

}  // namespace base::runtime
