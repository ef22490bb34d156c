// The transcript history as the desktop's data commands reach it: the local copies of every
// account's transcripts. The history store itself arrives with the history sync; until then the
// application has none, and the commands that would clear it find nothing to clear.
//
// Each call blocks on disk I/O and on the history's own run gate (a sync pass or transcript
// command in flight finishes first); any thread. Failures are sentences for the log, never shown
// as they are: the callers answer with their own words.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace shell::history {

class History {
 public:
  virtual ~History() = default;
  // Empties every account's local history (catalogue, kept copies, account states): each is left
  // unjoined.
  virtual std::expected<void, std::string> clear_local_history() = 0;
  // Removes the local transcripts recorded before `before_ms` from every account's history and
  // keeps them out of future uploads.
  virtual std::expected<void, std::string> clear_local_before(std::uint64_t before_ms) = 0;
};

}  // namespace shell::history
