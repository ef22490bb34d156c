/*
 * Runs recordings on one worker thread that owns the store, the active recording and its status.
 * Public methods pack a handler into a request, queue it, wake the worker and block for the
 * answer, so handlers and recording passes never overlap and their state needs no lock. Between
 * requests the worker moves queued chunks into the journal, measures levels, and commits and
 * rechecks the permission about once a second. The exception to the queue is the idle status,
 * which readers take from a published value.
 */
#include "apps/desktop/capture/service.h"

#include <cerrno>
#include <cmath>
#include <functional>
#include <future>
#include <thread>

#include "apps/desktop/capture/permission.h"
#include "apps/desktop/storage/atomic_json.h"
#include "apps/desktop/storage/wav_header.h"
#include "base/fs/folder.h"
#include "base/fs/status.h"
#include "base/json/writer.h"
#include "base/log/log.h"
#include "base/runtime/firewall.h"
#include "base/runtime/priority.h"
#include "base/sync/channel.h"
#include "base/sync/notify.h"
#include "base/sync/watch.h"

namespace capture {
namespace {

using namespace std::chrono_literals;
using Request = std::function<void()>;

// Callers wait for their answers, so the queue holds at most one request per calling thread; a
// caller beyond this many waits for room.
constexpr std::size_t kQueuedRequests = 64;

// Truncates to whole milliseconds. A negative duration gives 0, since the cast to unsigned would
// turn -1 into a huge number.
std::uint64_t whole_ms(base::Clock::Duration d) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

// An absent id or error is written as null, so the object has the same keys in every state.
std::string to_json(const Status& s) {
  std::string out;
  base::json::TextWriter w(out);
  w.begin_object();
  w.key("active"), w.boolean(s.active);
  w.key("id");
  if (s.id) w.string(s.id->to_string()); else w.null();
  w.key("elapsed"), w.unsigned_int(s.elapsed);
  w.key("saved_bytes"), w.unsigned_int(s.saved_bytes);
  w.key("error");
  if (s.error) w.string(*s.error); else w.null();
  w.key("rms"), w.floating(s.rms);
  w.key("peak"), w.floating(s.peak);
  w.key("level_sequence"), w.unsigned_int(s.level_sequence);
  w.key("drain_confirmed"), w.boolean(s.drain_confirmed);
  w.key("listening"), w.boolean(s.listening);
  w.end_object();
  return out;
}

class Capture::Worker {
 public:
  Worker(storage::Store store, Environment env) : store_(std::move(store)), env_(std::move(env)) {
    // Replaces whatever notifier the caller put in the environment, so that arriving audio ends
    // the same wait as a request does.
    env_.arrivals = wake_;
    thread_ = std::jthread([this](std::stop_token stop) {
      base::runtime::guarded("capture worker", [&] {
        // Ahead of ordinary work where the system allows: the worker keeps pace with the microphone.
        if (!base::runtime::raise_thread_priority(base::runtime::kDevicePaceNice))
          base::log::info("capture worker: runs at normal priority (the system refused a higher one)");
        run(stop);
      });
    });
  }

  // Requests queued before this are still answered; the recording in progress ends interrupted.
  ~Worker() {
    // Closing comes first so that no new request can join the queue; run leaves its loop only once
    // the queue is empty and a stop was requested. The join keeps the members alive until the
    // thread has finished the recording.
    requests_.close();
    thread_.request_stop();
    thread_.join();
  }

  // Runs `handle` on the worker thread and waits for its answer.
  template <class T>
  std::expected<T, std::string> call(std::function<std::expected<T, std::string>(Worker&)> handle) {
    // Shared because std::function needs a copyable target and a promise can only be moved.
    auto reply = std::make_shared<std::promise<std::expected<T, std::string>>>();
    auto answer = reply->get_future();
    // Handlers run on the worker, so one must not use call itself: it would wait for a thread that
    // is busy running it.
    Request request = [this, reply, handle = std::move(handle)] {
      // Any request may change the status: until the worker has published it again, a reader asks.
      idle_.set(std::nullopt);
      // The caller may go on before the worker publishes the new status. Since idle_ was emptied
      // beforehand, a status read in that gap queues behind this request instead of returning the
      // old value.
      reply->set_value(handle(*this));
    };
    if (!requests_.send(std::move(request), {})) return std::unexpected(std::string(kUnavailable));
    // Notified after the send, so that the woken worker finds the request in the queue.
    wake_->notify();
    try {
      return answer.get();
    } catch (const std::future_error&) {  // dropped without an answer (the handler threw)
      return std::unexpected(std::string(kUnavailable));
    }
  }

  // ---- request handlers (worker thread) ----

  std::expected<Status, std::string> start(const base::Uuid& id, const std::string& language) {
    // A refused or failed start returns before status_ is touched, so the result of the previous
    // recording stays readable.
    if (quiescing_) return std::unexpected("Recorder is shutting down.");
    if (active_) return std::unexpected("Recording is already active.");
    auto started = capture::start(env_, store_, id, language);
    if (!started.has_value()) return std::unexpected(started.error());
    env_.marks.mark(id, "capture_started");
    active_.emplace(std::move(*started));
    // Starts from a fresh status, so that no error, drain confirmation or level of the previous
    // recording carries over.
    status_ = Status{};
    status_.active = true;
    status_.id = id;
    reset_window();
    return status_;
  }

  // With no active recording this still succeeds and returns the last status, including its error
  // and drain confirmation.
  Status stop() {
    finish(storage::Ending::complete);
    return status_;
  }

  // Ends the recording and then refuses new starts until resume. If the journal could not confirm
  // the final save, the files on disk get a second look through confirm_drain.
  Status quiesce() {
    finish(storage::Ending::complete);
    if (!status_.drain_confirmed && status_.id) confirm_drain(*status_.id);
    quiescing_ = true;
    return status_;
  }

  void resume() { quiescing_ = false; }

  // Turns the samples gathered since the last read into levels: if each is 16384 or -16384, rms
  // and peak are both 0.5. With no new samples the old levels and sequence number stay, which
  // avoids a division by zero and lets a reader tell fresh levels from repeated ones. Each read
  // empties the window, so two readers share the audio between them.
  Status status() {
    if (status_.active && window_samples_ != 0) {
      status_.rms = static_cast<float>(std::sqrt(window_sum_squares_ / static_cast<double>(window_samples_)));
      status_.peak = window_peak_;
      status_.level_sequence += 1;
      reset_window();
    }
    return status_;
  }

  bool is_active(const base::Uuid& id) const { return active_ && active_->journal.record().id == id; }

  // The active recording is read live because a repair treats an unfinished recording as
  // interrupted, and this one is still being written.
  std::expected<std::optional<storage::Recording>, std::string> get(const base::Uuid& id) const {
    return store_.get(id, is_active(id) ? storage::Read::live : storage::Read::repair);
  }

  // Runs on the worker like start, so a recording cannot begin between the check and the removal.
  std::expected<void, std::string> remove(const base::Uuid& id) const {
    if (is_active(id)) return std::unexpected("Stop recording before deleting audio.");
    auto removed = base::fs::remove_tree(store_.path(id));
    if (!removed.has_value()) return std::unexpected(storage::disk(removed.error()));
    // Nothing to remove is a failure too: the recording was never there or is already gone.
    if (*removed == 0)
      return std::unexpected(storage::disk(base::fs::Error{"remove_all", store_.path(id).string(), ENOENT}));
    return {};
  }

  std::expected<storage::Preview, std::string> preview(const base::Uuid& id) const {
    if (is_active(id)) {
      if (auto p = active_->journal.preview()) return *p;
    }
    return std::unexpected("Prepared preview unavailable.");
  }

  // The status while no recording is active, as last published; nothing while one is (its level
  // window is taken by each read) or while a request is being handled.
  std::optional<Status> idle_status() const { return idle_.read().value; }

  bool recording() const { return active_.has_value(); }
  const storage::Store& store() const { return store_; }
  platform::Microphone& microphone() const { return *env_.microphone; }

 private:
  // A pass after every wake-up and after every request. The worker sleeps until audio or a
  // request arrives, the input fails, the next second of the recording is due (permission check
  // and commit) or, while not yet listening, the two-second mark; or until it is stopped. A throw
  // from a pass or a request is logged and the worker goes on.
  void run(std::stop_token stop) {
    for (;;) {
      base::runtime::guarded("capture worker pass", [&] { pass(); });
      // The pass may have ended the recording by itself, so the status is published here as well
      // as after a request.
      publish();
      auto request = requests_.try_recv();
      if (!request && !stop.stop_requested()) {
        if (active_) {
          // Waits on the environment's clock, the same one that pass reads, so the deadline and
          // the checks made after waking agree.
          wake_->wait_until(*env_.clock, next_due(), stop);
        } else {
          wake_->wait(stop);
        }
        // Looks again after the wait, since the wake-up may have come from a request, from audio
        // or from the deadline.
        request = requests_.try_recv();
      }
      if (request) {
        base::runtime::guarded("capture worker request", *request);
        publish();
      } else if (stop.stop_requested()) {
        break;
      }
    }
    // Reached once the queue is empty after a stop. A recording still active ends as interrupted;
    // without one this only resets the live fields.
    base::runtime::guarded("capture worker finish", [&] { finish(storage::Ending::interrupted); });
  }

  // An idle recorder's status changes only through a request, so readers take it from here
  // without a turn of the worker: the status loop asks ten times a second all day.
  void publish() {
    if (active_) return;
    // After a request idle_ is empty, which differs from every status, so the status is published
    // again even when the request changed nothing.
    if (idle_.read().value != status_) idle_.set(status_);
  }

  // With the last commit 1.3 s into the recording the next is due at 2.3 s, but while not yet
  // listening the worker wakes at 2 s. Call only with an active recording.
  base::Clock::Instant next_due() const {
    auto due = active_->last_commit + 1s;
    if (!status_.listening) due = std::min(due, active_->started + 2s);
    return due;
  }

  // One step of the recording. The time is read once, so that all checks in the pass use the same
  // instant. The interruption flag is tested last, so that chunks which arrived before an input
  // failure are drained first.
  void pass() {
    if (!active_) return;
    const auto now = env_.clock->now();
    const bool second_passed = now - active_->last_commit >= 1s;
    if (second_passed) {
      auto allowed = microphone_permission::require_authorized(
          microphone_permission::clamp_status(env_.microphone->permission()));
      if (!allowed.has_value()) {
        status_.error = allowed.error() + " Saved audio is retained.";
        // The error is set before finish, which puts in its general interruption message only when
        // none is there. Chunks still queued are not appended, because this ending counts as
        // failed.
        return finish(storage::Ending::interrupted);
      }
    }
    drain();
    status_.elapsed = whole_ms(now - active_->started);
    if (!status_.listening) {
      const bool two_seconds = now - active_->started >= 2s;
      // Listening begins at the first nonzero sample or after two seconds, whichever comes first,
      // so an input that delivers only zeros does not hold it back for ever.
      if (active_->heard_audio || two_seconds) {
        status_.listening = true;
        if (!active_->heard_audio) env_.marks.mark(active_->journal.record().id, "listening_without_audio");
      }
    }
    if (second_passed) {
      // A failed commit only raises the flag; the check at the end of this same pass then ends the
      // recording.
      if (!active_->journal.commit().has_value()) interrupt();
      status_.saved_bytes = active_->journal.record().byte_length;
      // Counts from this pass and not from the missed deadline, so a worker that was late by
      // several seconds makes one commit instead of a burst.
      active_->last_commit = now;
    }
    if (active_->interrupted->load(std::memory_order_acquire)) {
      status_.error = "Microphone or storage interrupted. Saved audio is retained.";
      finish(storage::Ending::interrupted);
    }
  }

  // The release store pairs with the acquire loads in pass and finish.
  void interrupt() { active_->interrupted->store(true, std::memory_order_release); }

  // Appends every queued chunk; stops at a failed append.
  void drain() {
    while (auto chunk = active_->chunks->try_recv()) {
      if (!active_->heard_audio) {
        for (const std::int16_t s : *chunk) {
          if (s != 0) {
            active_->heard_audio = true;
            env_.marks.mark(active_->journal.record().id, "first_audio");
            break;
          }
        }
      }
      for (const std::int16_t s : *chunk) {
        // Scales to -1.0 up to just under 1.0: -32768 gives -1.0 and 16384 gives 0.5, which adds
        // 0.25 to the sum of squares.
        const float x = static_cast<float>(s) / 32768.0f;
        window_sum_squares_ += static_cast<double>(x) * static_cast<double>(x);
        window_peak_ = std::max(window_peak_, std::fabs(x));
      }
      if (!active_->journal.append(*chunk).has_value()) {
        interrupt();
        return;
      }
      window_samples_ += chunk->size();
    }
  }

  void finish(storage::Ending ending) {
    if (active_) {
      // Moved out first, so that active_ is already empty if a later step throws and the next pass
      // does not work on a half-closed recording.
      Active active = std::move(*active_);
      active_.reset();
      active.stream.reset();  // the input stops; no callback runs after this
      // Read after the stream is gone, so an input error raised since the last pass still counts.
      bool failed = ending == storage::Ending::interrupted || active.interrupted->load(std::memory_order_acquire);
      if (!failed) {
        // With the stream stopped the queue can no longer grow, so this loop ends and keeps the
        // tail of a complete recording. Levels are not measured here, as they are zeroed below.
        while (auto chunk = active.chunks->try_recv()) {
          if (!active.journal.append(*chunk).has_value()) {
            failed = true;
            break;
          }
        }
      }
      const auto outcome = failed ? storage::Ending::interrupted : storage::Ending::complete;
      const bool saved = active.journal.finish(outcome).has_value();
      // Tells whether the journal closed properly, not whether the recording was complete: an
      // interrupted one that was saved is confirmed too.
      status_.drain_confirmed = saved;
      if (!saved) {
        status_.error = "Final audio save failed; retained PCM can be recovered after relaunch.";
      } else if (failed && !status_.error) {
        status_.error = "Capture was interrupted. Previously saved audio is retained.";
      }
      // The length of the recorded audio replaces the clock time that pass reported while
      // recording.
      status_.elapsed = active.journal.record().duration_ms;
      status_.saved_bytes = active.journal.record().byte_length;
    }
    status_.active = false;
    status_.listening = false;
    status_.rms = 0;
    status_.peak = 0;
  }

  // Confirms only when the stored record is no longer capturing and audio.wav has exactly the size
  // it states. A recording without audio has byte_length 0 while its file still holds the header,
  // hence the maximum. Success also clears the error left by the failed save.
  void confirm_drain(const base::Uuid& id) {
    auto record = store_.get(id, storage::Read::repair);
    if (!record.has_value() || !record->has_value()) return;
    const storage::Recording& rec = **record;
    const auto audio = base::fs::file_status(store_.path(id) / "audio.wav");
    if (!audio.has_value() || audio->type != base::fs::FileType::regular ||
        audio->size != std::max<std::uint64_t>(rec.byte_length, storage::kWavHeaderBytes) ||
        rec.capture_state == storage::CaptureState::capturing) {
      return;
    }
    status_.drain_confirmed = true;
    status_.error.reset();
    status_.saved_bytes = rec.byte_length;
  }

  void reset_window() {
    window_sum_squares_ = 0;
    window_peak_ = 0;
    window_samples_ = 0;
  }

  storage::Store store_;
  Environment env_;
  std::optional<Active> active_;
  Status status_;
  double window_sum_squares_ = 0;
  float window_peak_ = 0;
  std::uint64_t window_samples_ = 0;
  bool quiescing_ = false;
  // Holds a status from the outset, so a read before the first request needs no turn of the
  // worker.
  base::sync::Watch<std::optional<Status>> idle_{Status{}};

  // Woken by requests, by queued audio and by input errors.
  std::shared_ptr<base::sync::Notify> wake_ = std::make_shared<base::sync::Notify>();
  base::sync::Channel<Request> requests_{kQueuedRequests};
  std::jthread thread_;
};

Capture::Capture(storage::Store store, Environment env)
    : worker_(std::make_shared<Worker>(std::move(store), std::move(env))) {}

std::expected<microphones::MicrophoneList, std::string> Capture::microphones() const {
  return worker_->call<microphones::MicrophoneList>(
      [](Worker& w) { return microphones::list(w.microphone(), w.store().root()); });
}

std::expected<microphones::MicrophoneList, std::string> Capture::select_microphone(
    std::optional<std::string> device) const {
  return worker_->call<microphones::MicrophoneList>(
      [device = std::move(device)](Worker& w) -> std::expected<microphones::MicrophoneList, std::string> {
        if (w.recording()) return std::unexpected("Stop recording before changing the microphone.");
        return microphones::select(w.microphone(), w.store().root(), device);
      });
}

std::expected<microphones::MicrophoneList, std::string> Capture::prefer_built_in(bool flag) const {
  return worker_->call<microphones::MicrophoneList>(
      [flag](Worker& w) -> std::expected<microphones::MicrophoneList, std::string> {
        // Loads the saved selection and changes one field, so the rest of it is written back as it
        // was.
        auto saved = microphones::selection(w.store().root());
        if (!saved.has_value()) return std::unexpected(saved.error());
        saved->prefer_built_in = flag;
        return microphones::save(w.microphone(), w.store().root(), *saved);
      });
}

std::expected<Status, std::string> Capture::start(const base::Uuid& id, std::string input_language) const {
  return worker_->call<Status>([id, language = std::move(input_language)](Worker& w) { return w.start(id, language); });
}

std::expected<Status, std::string> Capture::stop() const {
  return worker_->call<Status>([](Worker& w) -> std::expected<Status, std::string> { return w.stop(); });
}

std::expected<Status, std::string> Capture::quiesce() const {
  return worker_->call<Status>([](Worker& w) -> std::expected<Status, std::string> { return w.quiesce(); });
}

std::expected<void, std::string> Capture::resume() const {
  return worker_->call<void>([](Worker& w) -> std::expected<void, std::string> {
    w.resume();
    return {};
  });
}

std::expected<Status, std::string> Capture::status() const {
  // Empty while recording or while a request is being handled; the read then goes through the
  // worker, which also takes the level window.
  if (auto idle = worker_->idle_status()) return *idle;
  return worker_->call<Status>([](Worker& w) -> std::expected<Status, std::string> { return w.status(); });
}

std::expected<std::optional<storage::Recording>, std::string> Capture::get(const base::Uuid& id) const {
  return worker_->call<std::optional<storage::Recording>>([id](Worker& w) { return w.get(id); });
}

std::expected<void, std::string> Capture::remove(const base::Uuid& id) const {
  return worker_->call<void>([id](Worker& w) { return w.remove(id); });
}

std::expected<storage::Preview, std::string> Capture::preview(const base::Uuid& id) const {
  return worker_->call<storage::Preview>([id](Worker& w) { return w.preview(id); });
}

// Takes a copy of the store from the worker and walks it on the calling thread. The walk must not
// run in a handler: its callback uses get, which waits for the worker and would then wait for
// itself.
std::expected<std::vector<storage::Recording>, std::string> Capture::list() const {
  auto store = worker_->call<storage::Store>(
      [](Worker& w) -> std::expected<storage::Store, std::string> { return w.store(); });
  if (!store.has_value()) return std::unexpected(store.error());
  return store->list_with_recovery([this](const base::Uuid& id) { return get(id); });
}

}  // namespace capture
