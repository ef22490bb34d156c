#pragma once
// The desktop's one recorder: a cheap, copyable handle whose calls are
// requests to a single capture worker thread. The worker owns the recording
// in progress, its journal and the live status, so starts, stops, deletes and
// reads of the recording in progress are serialised by construction.
//
// Every call blocks until the worker has handled it (at once unless the
// worker is busy: a start that asks for microphone permission can hold it for
// up to a minute) and may come from any thread that may block. The worker
// sleeps until a request, audio or an input error arrives, or the recording's
// next timed step is due.
// When the last handle goes away the worker finishes any recording as
// interrupted and the thread is joined.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "apps/desktop/capture/start.h"
#include "apps/desktop/microphones/microphones.h"
#include "apps/desktop/storage/store.h"

namespace capture {

struct Status {
  bool active = false;
  std::optional<base::Uuid> id;
  std::uint64_t elapsed = 0;
  std::uint64_t saved_bytes = 0;
  std::optional<std::string> error;
  float rms = 0;
  float peak = 0;
  std::uint64_t level_sequence = 0;
  bool drain_confirmed = false;
  bool listening = false;

  friend bool operator==(const Status&, const Status&) = default;
};

std::string to_json(const Status& status);

inline constexpr std::string_view kUnavailable = "Native recorder is unavailable.";

class Capture {
 public:
  Capture(storage::Store store, Environment env);

  std::expected<microphones::MicrophoneList, std::string> microphones() const;
  std::expected<microphones::MicrophoneList, std::string> select_microphone(std::optional<std::string> device) const;
  std::expected<microphones::MicrophoneList, std::string> prefer_built_in(bool flag) const;
  std::expected<Status, std::string> start(const base::Uuid& id, std::string input_language) const;
  std::expected<Status, std::string> stop() const;
  std::expected<Status, std::string> quiesce() const;
  // Takes recordings again after quiesce: an abandoned quit leaves a recorder that can record.
  std::expected<void, std::string> resume() const;
  std::expected<Status, std::string> status() const;
  std::expected<std::optional<storage::Recording>, std::string> get(const base::Uuid& id) const;
  std::expected<void, std::string> remove(const base::Uuid& id) const;
  std::expected<storage::Preview, std::string> preview(const base::Uuid& id) const;
  // Newest first; a "capturing" record is asked of the worker, which keeps
  // the live one and repairs the others.
  std::expected<std::vector<storage::Recording>, std::string> list() const;

 private:
  class Worker;
  std::shared_ptr<Worker> worker_;
};

}  // namespace capture
