// Live preview: a client posts the audio captured so far with its transcription options, gets a
// preview id at once, and polls for the provisional text while the local provider recognises it in
// the background. One preview runs at a time per service (the slot, only ever tried), and only the
// latest preview's record is kept; history deletion takes the slot through `pause`.
//
// POST /api/v1/transcriptions/preview (multipart: `request` JSON, then `audio`) and
// GET /api/v1/transcriptions/preview/{id}. Thread-safe; handlers block only for the upload.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "apps/api/http/router.h"
#include "apps/api/jobs/runtime.h"
#include "base/clock.h"
#include "base/runtime/thread_pool.h"
#include "base/sync/semaphore.h"
#include "base/uuid.h"

namespace api::preview {

inline constexpr std::uint64_t kRouteBodyLimit = 67'141'632;  // 64 MiB of audio and 32 KiB of form
inline constexpr std::uint64_t kMaxAudioBytes = 67'108'864;
inline constexpr std::size_t kMaxRequestBytes = 16'384;
inline constexpr std::chrono::seconds kRecordLifetime{600};

struct Pending {};
using Outcome = std::variant<Pending, std::string, transcription::ApiError>;

struct Task {
  base::Uuid id;
  base::Clock::Instant started;
  Outcome outcome;
};

// The slot, the latest record and the thread the recognitions run on, for one service.
class State {
 public:
  explicit State(std::shared_ptr<base::Clock> clock) : clock_(std::move(clock)) {}

  // The slot for history deletion: the busy refusal while a preview runs; otherwise the record is
  // dropped and the slot is held until the returned permit goes.
  transcription::Result<base::sync::Permit> pause();
  const std::shared_ptr<base::sync::Semaphore>& slot() const { return slot_; }
  const std::shared_ptr<base::Clock>& clock() const { return clock_; }

 private:
  friend ::http::Router routes(std::shared_ptr<State> state,
                               std::function<transcription::Result<std::shared_ptr<jobs::runtime::Pipeline>>()> pipeline);
  friend struct Access;
  const std::shared_ptr<base::Clock> clock_;
  const std::shared_ptr<base::sync::Semaphore> slot_ = std::make_shared<base::sync::Semaphore>(1);
  std::mutex mutex_;
  std::optional<Task> task_;
  base::runtime::ThreadPool pool_{1, "live preview"};  // last: its task uses the fields above
};

::http::Router routes(std::shared_ptr<State> state,
                      std::function<transcription::Result<std::shared_ptr<jobs::runtime::Pipeline>>()> pipeline);

}  // namespace api::preview
