/*
 * Puts one adapter class between the API's two mode services and the desktop's capture and
 * delivery interfaces. Each factory returns a callable that asks the API service for both mode
 * services on every call and wraps them in a new adapter. Calls are forwarded with little logic of
 * their own; on the way back a failure is cut down to its message, and API records become desktop
 * types or JSON. Capture binds a mode to a recording first and completes or discards its context
 * later, while delivery asks by job.
 */
#include "apps/desktop/dictation/mode_runs.h"

#include <utility>
#include <variant>

#include "apps/api/cleanup/modes/live.h"
#include "apps/api/cleanup/modes/service.h"
#include "apps/api/cleanup/modes/store.h"
#include "base/json/codec.h"

namespace shell {
namespace {

using cleanup::modes::service::ModeService;

// Taken by value so that the message or the value can be moved out. Whatever else the error
// carries is dropped here.
template <typename T>
std::expected<T, std::string> sentence(transcription::Result<T> result) {
  if (!result) return std::unexpected(std::move(result).error().message);
  return std::move(*result);
}

// The template cannot serve void, as there is no value to move out of the result. On an equal
// match the compiler prefers this plain overload.
std::expected<void, std::string> sentence(transcription::Result<void> result) {
  if (!result) return std::unexpected(std::move(result).error().message);
  return {};
}

// The braces fill the API's struct by position, so the order here has to follow the order of its
// fields.
cleanup::modes::ContextSnapshot api_context(const context::ContextSnapshot& snapshot) {
  return {snapshot.application, snapshot.selected_text, snapshot.clipboard};
}

// One object serves both interfaces, so either factory needs both services to open, although only
// `settings` reads the catalogue. Nothing in it changes after construction.
class Modes final : public CaptureModes, public delivery::ModeResults {
 public:
  Modes(std::shared_ptr<ModeService> runs, std::shared_ptr<cleanup::modes::store::ModeService> catalogue)
      : runs_(std::move(runs)), catalogue_(std::move(catalogue)) {}

  // ---- CaptureModes ----
  std::expected<cleanup::modes::ModeSettings, std::string> settings() override {
    return sentence(catalogue_->settings());
  }
  // The mode is stored at once with an empty context marked as pending; `complete_context_capture`
  // settles it later.
  std::expected<void, std::string> begin_context_capture(const base::Uuid& recording,
                                                         const cleanup::modes::ModeProfile& profile) override {
    return bind(recording, profile, true);
  }
  // Nothing is pending here: the binding is complete with an empty context.
  std::expected<void, std::string> bind_recording(const base::Uuid& recording,
                                                  const cleanup::modes::ModeProfile& profile) override {
    return bind(recording, profile, false);
  }
  std::expected<bool, std::string> complete_context_capture(const base::Uuid& recording,
                                                            std::optional<context::ContextSnapshot> snapshot) override {
    // A missing snapshot is passed on as missing, not as one with empty texts, so the service can
    // tell the two apart.
    std::optional<cleanup::modes::ContextSnapshot> context;
    if (snapshot) context = api_context(*snapshot);
    return sentence(runs_->complete_context_capture(recording, context));
  }
  // The interface has no way to report a failure here, so the result is dropped on purpose.
  void discard_capture(const base::Uuid& recording) override { (void)runs_->discard_capture(recording); }
  std::expected<void, std::string> discard_recording_context(const base::Uuid& recording,
                                                             const std::vector<base::Uuid>& jobs) override {
    return sentence(runs_->discard_recording_context(recording, jobs));
  }
  void discard_draft(const base::Uuid& recording) override { runs_->discard_draft(recording); }
  void release_draft(const base::Uuid& recording) override { runs_->release_draft(recording); }
  void prepare_draft(const base::Uuid& recording, std::string_view preview_text,
                     const transcription::Vocabulary& vocabulary) override {
    runs_->prepare_draft(recording, preview_text, vocabulary);
  }

  // ---- delivery::ModeResults ----
  std::expected<delivery::LiveProcessing, std::string> live_processing(const base::Uuid& job) override {
    auto live = sentence(runs_->live_processing(job));
    if (!live) return std::unexpected(std::move(live).error());
    delivery::LiveProcessing out;
    // Copied whether or not there is an attempt, so a job can be reported as bound while `attempt`
    // is still empty.
    out.bound = live->bound;
    if (live->attempt) {
      const auto& attempt = *live->attempt;
      delivery::Attempt a;
      a.command = attempt.profile.kind == cleanup::modes::ModeKind::command;
      // Only a succeeded attempt carries text. In any other state `succeeded` and `text` keep
      // their defaults.
      if (const auto* done = std::get_if<cleanup::modes::attempt_state::Succeeded>(&attempt.state)) {
        a.succeeded = true;
        a.text = done->text;
      }
      a.original_used = attempt.diagnostics.original_used;
      // Diagnostics cross to the desktop as JSON; `delivery_notice` turns the same form back into
      // the API's type.
      a.diagnostics = base::json::to_value(attempt.diagnostics);
      out.attempt = std::move(a);
    }
    return out;
  }
  std::expected<base::json::Value, std::string> prepare_delivery(const base::Uuid& job,
                                                                  std::stop_token stop) override {
    auto prepared = sentence(runs_->prepare_delivery(job, std::move(stop)));
    if (!prepared) return std::unexpected(std::move(prepared).error());
    return base::json::to_value(*prepared);
  }
  void record_delivery(const base::Uuid& job, bool copied, bool pasted, std::optional<std::uint64_t> stop_ms,
                       std::optional<std::string> app) override {
    (void)runs_->record_delivery(job, copied, pasted, stop_ms, std::move(app));
  }
  std::expected<std::string, std::string> delivery_text(const base::Uuid& job, std::stop_token stop) override {
    return sentence(runs_->delivery_text(job, std::move(stop)));
  }
  std::optional<std::string> delivery_notice(const base::json::Value& diagnostics) override {
    auto read = base::json::from_value<cleanup::modes::diagnostics::Diagnostics>(diagnostics);
    // JSON that does not read as diagnostics gives no notice instead of an error.
    if (!read) return std::nullopt;
    return cleanup::modes::captured::delivery_notice(*read);
  }

 private:
  // Both ways of binding end here and differ only in the flag. The value of a successful bind is
  // not passed on, which is why `sentence` does not fit.
  std::expected<void, std::string> bind(const base::Uuid& recording, const cleanup::modes::ModeProfile& profile,
                                        bool context_pending) {
    auto bound = runs_->bind_capture(recording, profile, cleanup::modes::ContextSnapshot{}, context_pending);
    if (!bound) return std::unexpected(std::move(bound).error().message);
    return {};
  }

  const std::shared_ptr<ModeService> runs_;
  const std::shared_ptr<cleanup::modes::store::ModeService> catalogue_;
};

std::expected<std::shared_ptr<Modes>, std::string> open(api::Service& service) {
  // The runs first: opening them opens the pipeline, whose folder lock the catalogue relies on.
  auto runs = sentence(service.mode_runs());
  if (!runs) return std::unexpected(std::move(runs).error());
  auto catalogue = sentence(service.modes());
  if (!catalogue) return std::unexpected(std::move(catalogue).error());
  return std::make_shared<Modes>(std::move(*runs), std::move(*catalogue));
}

}  // namespace

// The callable shares ownership of the API service, so it can outlive its maker. It caches no
// adapter.
std::function<std::expected<std::shared_ptr<CaptureModes>, std::string>()> capture_modes(
    std::shared_ptr<api::Service> service) {
  return [service]() -> std::expected<std::shared_ptr<CaptureModes>, std::string> {
    auto modes = open(*service);
    if (!modes) return std::unexpected(std::move(modes).error());
    return std::shared_ptr<CaptureModes>(std::move(*modes));
  };
}

// Adapters from here and from `capture_modes` are separate objects, so state that both sides need
// cannot live in `Modes`.
delivery::ModeResultsSource mode_results(std::shared_ptr<api::Service> service) {
  return [service]() -> std::expected<std::shared_ptr<delivery::ModeResults>, std::string> {
    auto modes = open(*service);
    if (!modes) return std::unexpected(std::move(modes).error());
    return std::shared_ptr<delivery::ModeResults>(std::move(*modes));
  };
}

}  // namespace shell
