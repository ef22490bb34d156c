/*
 * Runs a started batch item by item on one background thread. start marks the batch running on
 * disk and launches the runner; run then picks a queued item, executes it on a second thread
 * without holding lock_, and records the outcome. The batch file is the shared state: cancel
 * writes to it and wakes the runner, which reads it again to learn that it should quit. active_
 * marks the slot as taken until the runner's last step.
 */
#include "apps/api/jobs/batches_service.h"
#include "apps/api/jobs/runtime.h"
#include "apps/api/limits/errors.h"
#include "apps/api/private_files/private_files.h"
#include "base/fs/entry.h"
#include "base/log/log.h"
#include "base/result.h"
#include "base/runtime/firewall.h"
#include "base/runtime/loop_thread.h"

namespace jobs::batches {

using transcription::ErrorCode;
using transcription::Retry;

// Both locks are held throughout, so no other start can slip in between the test of active_ and
// its setting.
Result<Batch> BatchService::start(runtime::Pipeline& pipeline, const base::Uuid& id, bool acknowledge_paid) {
  std::lock_guard guard(lock_);
  std::lock_guard active(active_mutex_);
  auto batch = TRY(get(id));
  // Repeating a start of the live batch returns it without a second runner.
  if (batch.state == BatchState::running && active_ == id) return batch;
  if (batch.state != BatchState::planned && batch.state != BatchState::paused)
    return std::unexpected(invalid("Only a planned or paused batch can start."));
  if (batch.paid_work && !acknowledge_paid)
    return std::unexpected(invalid("Confirm potential paid cloud work before starting or resuming."));
  if (active_) return std::unexpected(limits::busy("Another historical batch is active; wait or cancel it."));
  if (identity() != batch.execution_identity)
    return std::unexpected(invalid("Model routing or prompt settings changed; make a new plan."));
  batch.state = BatchState::running;
  // A batch paused by stopped_with_error may still hold an item marked running; it is queued again
  // here like an interrupted one.
  for (auto& item : batch.items)
    if (item.state == ItemState::running || item.state == ItemState::interrupted) item.state = ItemState::queued;
  // Saved before the launch, because run reads the state from disk and quits unless it is running.
  // A failed save leaves active_ empty.
  TRY(save(batch));
  active_ = id;
  // The previous runner cleared `active_` as its last step, so it has ended or is about to.
  if (runner_.joinable()) runner_.join();
  runner_ = base::runtime::LoopThread("historical batch runner",
                                      [this, &pipeline, id](std::stop_token stop) { run(pipeline, id, stop); });
  return batch;
}

void BatchService::run(runtime::Pipeline& pipeline, base::Uuid id, std::stop_token stop) {
  bool failed = false;
  while (!stop.stop_requested()) {
    Batch snapshot;
    std::size_t index = 0;
    {
      std::lock_guard guard(lock_);
      auto batch = get(id);
      if (!batch) {
        failed = true;
        break;
      }
      if (batch->state != BatchState::running) break;
      // Items run in source order. When none is queued the batch is complete, even if some failed
      // or were unavailable.
      auto next = std::find_if(batch->items.begin(), batch->items.end(),
                               [](const Item& item) { return item.state == ItemState::queued; });
      if (next == batch->items.end()) {
        batch->state = BatchState::complete;
        failed = !save(*batch);
        break;
      }
      // Written before the work begins, so that after a crash repair finds the item and marks it
      // interrupted.
      next->state = ItemState::running;
      index = static_cast<std::size_t>(next - batch->items.begin());
      if (!save(*batch)) {
        failed = true;
        break;
      }
      snapshot = std::move(*batch);
    }

    std::mutex outcome_mutex;
    std::optional<Result<Version>> outcome;
    // Declared after the outcome and its mutex, which the thread uses, and so destroyed before
    // them.
    base::runtime::LoopThread execution("historical batch item", [&](std::stop_token execution_stop) {
      // An execution that throws (logged) ends like a stopped worker, so the runner still hears of it.
      Result<Version> result = std::unexpected(runtime::worker_stopped_error());
      base::runtime::guarded("historical batch item", [&] { result = execute(pipeline, snapshot, index, execution_stop); });
      {
        std::lock_guard g(outcome_mutex);
        outcome = std::move(result);
      }
      wakeup_.notify();
    });
    auto finished = [&] {
      std::lock_guard g(outcome_mutex);
      return outcome.has_value();
    };
    // Woken by the execution or by a cancel of any batch: only a batch that is no longer running
    // drops its execution, which abandons the provider request or mode run.
    bool dropped = false;
    while (!finished()) {
      if (!wakeup_.wait(stop)) {
        dropped = true;
        break;
      }
      if (finished()) break;
      auto now = get(id);
      if (!now) {
        failed = dropped = true;
        break;
      }
      if (now->state != BatchState::running) {
        dropped = true;
        break;
      }
    }
    if (dropped) break;
    // Once the thread has ended, outcome can be read below without its mutex.
    execution.join();

    std::lock_guard guard(lock_);
    auto batch = get(id);
    if (!batch) {
      failed = true;
      break;
    }
    // A cancel may have arrived after the item finished; its result is then discarded, and the
    // canceled state stands.
    if (batch->state != BatchState::running) break;
    auto& item = batch->items.at(index);
    if (outcome->has_value()) {
      item.state = ItemState::succeeded;
      item.version = std::move(**outcome);
      item.error.reset();
    } else {
      // A failed item does not end the batch; the loop goes on to the next queued one.
      item.state = ItemState::failed;
      item.error = outcome->error().message;
    }
    if (!save(*batch)) {
      failed = true;
      break;
    }
  }
  // Called after the loop has released lock_, which stopped_with_error takes itself.
  if (failed) stopped_with_error(id);
  std::lock_guard active(active_mutex_);
  active_.reset();
  idle_.notify_all();
}

void BatchService::stopped_with_error(const base::Uuid& id) {
  base::log::warning("Historical batch stopped; explicit recovery is required.");
  std::lock_guard guard(lock_);
  auto batch = get(id);
  if (!batch) return;
  batch->state = BatchState::paused;
  (void)save(*batch);
}

void BatchService::wait_idle() {
  std::unique_lock active(active_mutex_);
  idle_.wait(active, [&] { return !active_.has_value(); });
}

// Does not wait for the runner, so remove may still answer busy for a moment afterwards.
Result<Batch> BatchService::cancel(const base::Uuid& id) {
  std::lock_guard guard(lock_);
  auto batch = TRY(get(id));
  if (batch.state == BatchState::complete || batch.state == BatchState::canceled) return batch;
  batch.state = BatchState::canceled;
  for (auto& item : batch.items)
    if (item.state == ItemState::interrupted || item.state == ItemState::running || item.state == ItemState::queued)
      item.state = ItemState::canceled;
  // The save must precede the wake-up: a runner woken earlier could still read running and go back
  // to waiting.
  TRY(save(batch));
  wakeup_.notify();
  return batch;
}

Result<void> BatchService::remove(const base::Uuid& id) {
  std::lock_guard guard(lock_);
  {
    std::lock_guard active(active_mutex_);
    if (active_ == id) return std::unexpected(limits::busy("Cancel and wait before deleting this batch."));
  }
  // Makes an unknown id an error instead of a silent success.
  TRY(get(id));
  return private_files::or_storage(base::fs::remove_file(path(id)));
}

}  // namespace jobs::batches
