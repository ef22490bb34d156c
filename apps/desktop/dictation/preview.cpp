#include "apps/desktop/dictation/preview.h"

#include <fmt/format.h>

#include "apps/api/jobs/runtime.h"
#include "apps/api/latency/trace.h"
#include "apps/api/local_stt/errors.h"
#include "apps/desktop/dictation/saved.h"
#include "apps/desktop/ipc/records.h"
#include "base/json/codec.h"
#include "base/result.h"
#include "base/sync/semaphore.h"

namespace shell::transcription {
namespace {

using ::transcription::TranscriptionOptions;
using Json = base::json::Value;

std::shared_ptr<providers::TranscriptionProvider> local_provider(const jobs::runtime::Pipeline& pipeline) {
  for (const auto& provider : pipeline.providers())
    if (provider->info().provider == ::transcription::ProviderId::local) return provider;
  return nullptr;
}

bool captures(const CaptureServices& s, const base::Uuid& id) {
  auto status = s.app->state->capture.status();
  return status && status->active && status->id == id;
}

// The call's recording and its options, read by the API's own rules for options.
struct PreviewCall {
  base::Uuid id;
  TranscriptionOptions options;
};
std::expected<PreviewCall, std::string> preview_call(std::string_view command, const Json& json) {
  auto args = TRY(records::read<records::CapturePreview>(command, json));
  auto options = TRY(records::read_nested<TranscriptionOptions>(command, "options", args.options));
  return PreviewCall{args.id, std::move(options)};
}

// One preview of `audio` by the local provider, holding the preview slot for its length. The slot
// taken, an unfinished job or no local provider: the local runtime's "unavailable" message.
std::expected<std::string, std::string> run_preview(const CaptureServices& s, const providers::SavedAudio& audio,
                                                    const TranscriptionOptions& options, std::stop_token stop) {
  const auto unavailable = [] { return std::unexpected(local_stt::unavailable().message); };
  auto permit = base::sync::Permit::try_take(s.app->service->preview()->slot());
  if (!permit) return unavailable();
  auto pipeline = s.app->service->pipeline();
  if (!pipeline) return std::unexpected(pipeline.error().message);
  auto unfinished = (*pipeline)->jobs()->recoverable();
  if (!unfinished) return std::unexpected(unfinished.error().message);
  if (!unfinished->empty()) return unavailable();
  auto local = local_provider(**pipeline);
  if (!local) return unavailable();
  auto result = local->preview(audio, options, stop);
  if (!result) return std::unexpected(result.error().message);
  // A result that is not text is an empty preview, as the API's own preview route reads it.
  return result->is_string() ? result->get<std::string>() : std::string();
}

void mark(const CaptureServices& s, const base::Uuid& id, std::string_view stage) {
  latency::mark(s.app->service->latency()->traces, id, stage);
}

}  // namespace

PreviewLoop::PreviewLoop(CaptureServices services, base::Uuid id, TranscriptionOptions options, PreviewRead read)
    : services_(std::move(services)), id_(id), options_(std::move(options)), read_(std::move(read)) {
  if (!read_) {
    read_ = [app = services_.app, id](std::stop_token stop) -> std::expected<providers::SavedAudio, std::string> {
      // Waited for: history deletion and storage clearing hold the gate while they remove audio.
      auto hold = app->state->storage.enter(stop);
      if (!hold) return std::unexpected(std::string("The preview was stopped."));
      return saved(app->state->capture, app->store, id, true);
    };
  }
}

void PreviewLoop::end() {
  services_.app->state->running_previews.with([&](auto& running) { running.erase(id_); });
}

bool PreviewLoop::pass(std::stop_token stop) {
  auto audio = read_(stop);
  if (!audio) {
    // The read fails once the recording has stopped; a passing failure while it records does not
    // end the loop.
    if (captures(services_, id_)) return true;
    end();
    return false;
  }
  if (!audio->prepared) return true;
  const auto bytes = audio->prepared->second;
  if (bytes < kPreviewMinimumBytes || bytes <= watermark_) return true;
  // Advanced before the preview runs, so audio whose preview failed is not tried again.
  watermark_ = bytes;
  auto text = run_preview(services_, *audio, options_, stop);
  if (!text) return true;
  if (auto modes = services_.modes()) (*modes)->prepare_draft(id_, *text, options_.vocabulary);
  if (captures(services_, id_)) {
    (void)records::emit(services_.app->windows, records::PreviewText{id_.to_string(), *text});
  }
  return true;
}

void PreviewLoop::run(std::stop_token stop) {
  const auto& clock = services_.app->clock;
  for (;;) {
    if (!clock->sleep_for(kPreviewPass, stop)) {
      end();
      return;
    }
    if (!pass(stop)) return;
  }
}

Answer capture_preview_start(const CaptureServices& s, const security::Caller& caller, const Json& args) {
  TRY(security::window_only(caller, "main"));
  auto& state = *s.app->state;
  auto call = TRY(preview_call("capture_preview_start", args));
  const auto id = call.id;
  auto options = std::move(call.options);
  if (options.selection.provider != ::transcription::ProviderId::local)
    return std::unexpected(std::string(kNeedsLocalModel));
  auto status = TRY(state.capture.status());
  if (!(status.active && status.id == id)) return std::unexpected(std::string(kCaptureNotActive));
  const bool added = state.running_previews.with([&](auto& running) { return running.insert(id).second; });
  if (!added) return nullptr;  // its loop goes on with the options it was started with

  options.cleanup = ::transcription::cleanup_policy::Off{};
  state.early_final.with([&](auto& early) {
    std::erase_if(early, [&](const auto& entry) { return entry.first != id; });
    early.insert_or_assign(id, options);
  });
  auto loop = std::make_shared<PreviewLoop>(s, id, std::move(options));
  if (!s.app->runtime->post([loop](std::stop_token stop) { loop->run(stop); })) {
    // The runtime is closing: no loop will ever take the id out again.
    state.running_previews.with([&](auto& running) { running.erase(id); });
  }
  return nullptr;
}

Answer capture_preview(const CaptureServices& s, const security::Caller& caller, const Json& args) {
  TRY(security::window_only(caller, "main"));
  auto& state = *s.app->state;
  auto call = TRY(preview_call("capture_preview", args));
  const auto id = call.id;
  auto options = std::move(call.options);
  std::optional<providers::SavedAudio> audio;
  {
    auto hold = state.storage.enter({});
    auto status = TRY(state.capture.status());
    if (!(status.active && status.id == id)) return std::unexpected(std::string(kCaptureNotActive));
    audio = TRY(saved(state.capture, s.app->store, id, true));
  }
  return Json(TRY(run_preview(s, *audio, options, {})));
}

void final_ahead(CaptureServices services, base::Uuid id, TranscriptionOptions options) {
  const auto runtime = services.app->runtime;
  auto task = [s = std::move(services), id, options = std::move(options)](std::stop_token stop) {
    auto audio = saved(s.app->state->capture, s.app->store, id, false);
    if (!audio) return;
    auto pipeline = s.app->service->pipeline();
    if (!pipeline) return;
    auto local = local_provider(**pipeline);
    if (!local) return;
    mark(s, id, "final_ahead_start");
    auto transcript = local->transcribe(*audio, options, stop);
    mark(s, id, transcript ? "final_ahead_done" : "final_ahead_failed");
  };
  (void)runtime->post(std::move(task));
}

}  // namespace shell::transcription
