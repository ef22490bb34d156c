/*
 * Every override but settings() first adds a line to the log, then acts on the map of bindings, so
 * a test can check both what was called and what is bound now. Binding puts an entry in the map,
 * completing fills in its context once, and discarding a capture or a recording's context erases
 * it; the draft calls leave only their log line. Failures set by the test stay in force until they
 * are set to nothing. One mutex guards all of it.
 */
#pragma once
// An in-memory mode service for the capture commands' tests: a catalogue the test sets, the
// bindings made, and every call in order. Thread-safe.

#include <map>
#include <mutex>
#include <vector>

#include "apps/desktop/dictation/capture_modes.h"

namespace shell {

class CaptureModesFake final : public CaptureModes {
 public:
  // A binding still waiting for its context and one completed with none both hold no snapshot;
  // context_pending tells them apart.
  struct Binding {
    std::string profile_id;
    bool context_pending = false;
    std::optional<context::ContextSnapshot> context;
  };

  std::expected<cleanup::modes::ModeSettings, std::string> settings() override {
    std::lock_guard lock(mutex_);
    return settings_;
  }
  std::expected<void, std::string> begin_context_capture(const base::Uuid& id,
                                                         const cleanup::modes::ModeProfile& p) override {
    std::lock_guard lock(mutex_);
    // Logged ahead of the failure check, so a refused bind still shows in the log. An earlier
    // binding of the recording is then left as it was.
    log_.push_back("begin_context_capture " + id.to_string());
    if (bind_failure_) return std::unexpected(*bind_failure_);
    // Binding a recording again replaces its entry, including a snapshot already stored.
    bound_[id] = Binding{p.id, true, std::nullopt};
    return {};
  }
  std::expected<void, std::string> bind_recording(const base::Uuid& id, const cleanup::modes::ModeProfile& p) override {
    std::lock_guard lock(mutex_);
    log_.push_back("bind_recording " + id.to_string());
    if (bind_failure_) return std::unexpected(*bind_failure_);
    bound_[id] = Binding{p.id, false, std::nullopt};
    return {};
  }
  std::expected<bool, std::string> complete_context_capture(const base::Uuid& id,
                                                            std::optional<context::ContextSnapshot> s) override {
    std::lock_guard lock(mutex_);
    log_.push_back("complete_context_capture " + id.to_string() + (s ? " snapshot" : " none"));
    auto it = bound_.find(id);
    // Only the first completion takes effect: a repeated one, or one for a recording bound without
    // a context to come, returns false and changes nothing but the log.
    if (it == bound_.end() || !it->second.context_pending) return false;
    it->second.context_pending = false;
    it->second.context = std::move(s);
    completed_.notify_all();
    // Completing with no snapshot ends the wait but returns false; the binding itself stays.
    return it->second.context.has_value();
  }
  void discard_capture(const base::Uuid& id) override {
    std::lock_guard lock(mutex_);
    log_.push_back("discard_capture " + id.to_string());
    bound_.erase(id);
  }
  std::expected<void, std::string> discard_recording_context(const base::Uuid& id,
                                                             const std::vector<base::Uuid>& jobs) override {
    std::lock_guard lock(mutex_);
    log_.push_back("discard_recording_context " + id.to_string() + " jobs=" + std::to_string(jobs.size()));
    // A set failure keeps the binding, so a test can see that nothing was erased.
    if (discard_failure_) return std::unexpected(*discard_failure_);
    bound_.erase(id);
    return {};
  }
  void fail_discarding(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    discard_failure_ = std::move(message);
  }
  void discard_draft(const base::Uuid& id) override {
    std::lock_guard lock(mutex_);
    log_.push_back("discard_draft " + id.to_string());
  }
  void release_draft(const base::Uuid& id) override {
    std::lock_guard lock(mutex_);
    log_.push_back("release_draft " + id.to_string());
  }
  void prepare_draft(const base::Uuid& id, std::string_view text, const transcription::Vocabulary&) override {
    std::lock_guard lock(mutex_);
    // The text is copied because the view need not outlive the call.
    log_.push_back("prepare_draft " + id.to_string() + " " + std::string(text));
  }

  void set_settings(std::expected<cleanup::modes::ModeSettings, std::string> s) {
    std::lock_guard lock(mutex_);
    settings_ = std::move(s);
  }
  // Affects begin_context_capture and bind_recording alike; std::nullopt lets them succeed again.
  void fail_binding(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    bind_failure_ = std::move(message);
  }
  std::optional<Binding> bound(const base::Uuid& id) const {
    std::lock_guard lock(mutex_);
    auto it = bound_.find(id);
    if (it == bound_.end()) return std::nullopt;
    return it->second;
  }
  // Waits (for real, bounded) until the recording's context capture has been completed.
  bool wait_completed(const base::Uuid& id, std::chrono::seconds limit = std::chrono::seconds(10)) {
    // The wait releases the mutex while it sleeps, which lets complete_context_capture in. A
    // recording that is not bound, or has no context to come, counts as completed at once, so true
    // alone does not prove that a snapshot arrived.
    std::unique_lock lock(mutex_);
    return completed_.wait_for(lock, limit, [&] {
      auto it = bound_.find(id);
      return it == bound_.end() || !it->second.context_pending;
    });
  }
  std::vector<std::string> log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable completed_;
  std::expected<cleanup::modes::ModeSettings, std::string> settings_ = cleanup::modes::ModeSettings::defaults();
  std::optional<std::string> bind_failure_;
  std::optional<std::string> discard_failure_;
  std::map<base::Uuid, Binding> bound_;
  std::vector<std::string> log_;
};

}  // namespace shell
