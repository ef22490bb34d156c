// Gathering the tray's facts: each source is read on its own and falls back on its own (previous
// values, empty lists, "idle", false), so no failure stops a gathering. The slow reads (microphone
// list, mode usability, speech-engine catalogue) are repeated only when the menu opens or when
// nothing was read before, and the full job list is read at most once per process.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apps/api/transcription/job.h"
#include "apps/desktop/tray/menu/catalog.h"
#include "apps/desktop/tray/menu/facts.h"
#include "base/json/document.h"

namespace shell::tray {

inline constexpr std::string_view kMicrophonesUnavailable = "Microphone list unavailable.";

// A microphone list as the capture service reads it.
struct Microphones {
  struct Input {
    std::string id;
    std::string label;
  };
  std::vector<Input> devices;
  std::optional<std::string> selected_id;
};

// The microphone rows: the system default first, then each device, then a saved choice that no
// device carries any more, marked unavailable.
std::vector<Device> devices(const Microphones& list);

// The raw (trimmed) and dictionary-processed texts of a job that succeeded with a transcript that
// is not blank; the processed text falls back to the raw one when the processing fails or is blank.
std::optional<std::pair<std::string, std::string>> transcript(const transcription::Job& job);

// Where a gathering reads from. Every call may block; called from the watcher only.
class Sources {
 public:
  virtual ~Sources() = default;
  struct Preferences {
    std::string dictate_keys, cancel_keys;
    bool panel_on = false;
  };
  struct System {
    bool sounds = false;
    bool launch_at_login = false;  // as the system reports it now
  };
  virtual Preferences preferences() = 0;
  virtual System system() = 0;
  virtual std::optional<base::json::Value> snapshot() = 0;
  virtual bool pending_start() = 0;
  // None when the capture status cannot be read.
  virtual std::optional<bool> capture_active() = 0;
  // The outer none: the blocking task did not complete.
  virtual std::optional<std::expected<Microphones, std::string>> microphones() = 0;
  // None when there is no mode service, its settings cannot be read or the task failed.
  virtual std::optional<std::vector<Mode>> modes() = 0;
  // The choices and the right-to-left flag; none without a settings object or when the task failed.
  virtual std::optional<std::pair<Catalogue, bool>> catalogue() = 0;
  virtual PhaseResult phase() = 0;
  virtual std::optional<std::uint64_t> recording_since() = 0;
  // The job store, through the shared pipeline; none on any failure.
  virtual std::optional<transcription::Job> job(const base::Uuid& id) = 0;
  virtual std::optional<std::vector<transcription::Job>> jobs() = 0;
  // The newest non-blank mode output for the job, trimmed.
  virtual std::optional<std::string> polished(const base::Uuid& job) = 0;
  // The one-time job scan flag of the tray state.
  virtual bool scanned() = 0;
  virtual void mark_scanned() = 0;
};

Facts gather(Sources& sources, const Facts& previous, bool opening);

}  // namespace shell::tray
