/*
 * Answers the page's capture commands by moving a recording between the recorder's native store,
 * the API's recording store behind the pipeline, the mode service and the context reader. The
 * commands implemented here first check that the caller is the main window, and a failed TRY ends
 * them with its message as the answer. Start binds a mode and only then starts the recorder; stop
 * settles what start left open, namely the draft, the context and the options for an early final.
 * Reading prefers the native record over the API's, and deletion goes through the API store first.
 * Start and delete give up at once when the storage gate is taken, while import waits for it.
 */
#include "apps/desktop/dictation/capture_commands.h"

#include <fmt/format.h>

#include <algorithm>

#include "apps/api/jobs/runtime.h"
#include "apps/api/latency/trace.h"
#include "apps/desktop/delivery/commands/targets.h"
#include "apps/desktop/dictation/preview.h"
#include "apps/desktop/dictation/saved.h"
#include "apps/desktop/ipc/records.h"
#include "apps/desktop/ipc/security.h"
#include "base/json/codec.h"
#include "base/log/log.h"
#include "base/result.h"

namespace shell {
namespace {

using cleanup::modes::ModeKind;
using cleanup::modes::ModeProfile;
using security::Caller;
using Json = base::json::Value;

void mark(const CaptureServices& s, const base::Uuid& id, std::string_view name) {
  latency::mark(s.app->service->latency()->traces, id, name);
}

Answer status_answer(const capture::Status& status) { return Json::parse(capture::to_json(status)); }

// A regular mode gets no context even with all three switches on, a command mode gets it even with
// all three off, and any other kind needs at least one switch.
bool needs_context(const ModeProfile& profile) {
  const auto& c = profile.context;
  return profile.kind != ModeKind::regular &&
         (profile.kind == ModeKind::command || c.application || c.selected_text || c.clipboard);
}

// Runs beside the start: the context ends either stored in the recording's binding or dropped
// from the reader. Nobody waits for it.
void capture_context(const CaptureServices& s, base::Uuid id, ModeProfile profile, std::optional<context::Target> target,
                     std::shared_ptr<CaptureModes> modes) {
  // The task may outlive the command, so it owns copies of the profile and the shared pointers and
  // holds no reference to the services.
  auto task = [context = s.context, id, profile = std::move(profile), target, modes](std::stop_token) {
    const auto text = id.to_string();
    std::optional<context::ContextSnapshot> snapshot;
    if (auto got = context->capture(text, profile, target)) snapshot = std::move(*got);
    const bool had = snapshot.has_value();
    // Called with an empty snapshot too: a failed capture must still end the binding's wait.
    auto stored = modes->complete_context_capture(id, std::move(snapshot));
    // The reader keeps its copy only when a snapshot was captured and the binding took it. A
    // recording discarded meanwhile, for example, leaves a snapshot with no place to go, and the
    // reader is then told to drop it.
    if (!(had && stored && *stored)) context->forget_later(text);
  };
  if (!s.app->runtime->post(std::move(task))) {
    // The runtime is closing: nothing will ever capture, so the binding stops waiting now.
    (void)modes->complete_context_capture(id, std::nullopt);
  }
}

// Everything up to the mode lookup only refuses or reads, apart from taking the mode request. From
// the binding on, a failure has to undo what was set up. The storage permit is held until the
// command returns.
Answer capture_start(const CaptureServices& s, const Caller& caller, const Json& json) {
  TRY(security::window_only(caller, "main"));
  auto& state = *s.app->state;
  auto permit = state.storage.try_enter();
  if (!permit) return std::unexpected(std::string(kMaintenance));
  if (state.history_reloading.load(std::memory_order_acquire)) return std::unexpected(std::string(kCleanupFinishing));
  if (state.probe || state.quitting.load(std::memory_order_acquire))
    return std::unexpected(std::string(kCaptureDisabled));

  const auto args = TRY(records::read<records::CaptureStart>(json));
  const auto id = args.id;
  const auto id_text = id.to_string();
  auto modes = TRY(s.modes());
  auto settings = TRY(modes->settings());
  std::string wanted = settings.active;
  // The request is taken out whether or not it names this recording, so one left from another
  // session cannot choose the mode of a later start.
  auto request = state.dictation.ask([](DictationState& d) { return std::exchange(d.mode_request, std::nullopt); });
  if (request && *request && (*request)->first == id_text) wanted = (*request)->second;
  auto profile = std::find_if(settings.profiles.begin(), settings.profiles.end(),
                              [&](const ModeProfile& p) { return p.id == wanted; });
  // A requested mode that no longer exists refuses the start; it does not fall back to the active
  // one.
  if (profile == settings.profiles.end()) return std::unexpected(std::string(kNoDefaultMode));

  mark(s, id, "capture_requested");
  const auto target = state.delivery.with([&](delivery::Delivery& d) { return d.target(id_text); });
  if (needs_context(*profile)) {
    // The binding has to exist before the task is posted, because the task completes it and may
    // run at once on another thread.
    TRY(modes->begin_context_capture(id, *profile));
    capture_context(s, id, *profile, target, modes);
  } else {
    TRY(modes->bind_recording(id, *profile));
  }

  auto started = state.capture.start(id, args.language);
  if (!started) {
    // The context task may be running or already done at this point, so both sides are cleared:
    // the binding here and whatever the reader captured below.
    modes->discard_capture(id);
    s.context->forget_later(id_text);
    return std::unexpected(std::move(started).error());
  }
  return status_answer(*started);
}

Answer capture_stop(const CaptureServices& s, const Caller& caller, const Json& json) {
  TRY(security::window_only(caller, "main"));
  auto& state = *s.app->state;
  // Read before any call that can block, so the recorded stop time is that of the request and not
  // of the finished file.
  const auto stopped_at = s.app->clock->now();
  const bool transcribe = TRY(records::read<records::CaptureStop>(json)).transcribe.value_or(true);

  auto before = TRY(state.capture.status());
  // The state before the stop supplies the id for the work that belongs to the moment of stopping.
  // With no recording known there is nothing to mark or to time.
  if (before.id) {
    if (!transcribe) {
      // Dropped here and again after the stop, because a live preview pass that finishes in
      // between can prepare another draft.
      if (auto modes = s.modes()) (*modes)->discard_draft(*before.id);
    }
    mark(s, *before.id, "stop_accepted");
    (void)state.dictation.post([id = *before.id, stopped_at](DictationState& d) { d.stop_times.record(id, stopped_at); });
    if (s.app->frontmost) delivery::capture_stop_target(state, *s.app->frontmost, before.id->to_string());
  }

  auto after = TRY(state.capture.stop());
  // No recording was ever started: the bare status is the answer, without marks or calls to the
  // mode service.
  if (!after.id) return status_answer(after);
  mark(s, *after.id, "audio_durable");
  if (auto modes = s.modes()) {
    if (transcribe) {
      (*modes)->release_draft(*after.id);
    } else {
      (*modes)->discard_draft(*after.id);
      (void)(*modes)->complete_context_capture(*after.id, std::nullopt);
    }
  }
  // Stands outside the mode service block, so the reader forgets the context even when that
  // service cannot open.
  if (!transcribe) s.context->forget_later(after.id->to_string());
  // The options are taken out on both paths. With `transcribe` false they are simply dropped, and
  // no early final is started for the recording.
  auto early = state.early_final.with([&](auto& options) { return options.extract(*after.id); });
  if (early && transcribe) transcription::final_ahead(s, *after.id, std::move(early.mapped()));
  return status_answer(after);
}

Answer capture_status(const CaptureServices& s, const Caller& caller) {
  TRY(security::window_only(caller, "main"));
  return status_answer(TRY(s.app->state->capture.status()));
}

Answer capture_import(const CaptureServices& s, const Caller& caller, const Json& json) {
  TRY(security::window_only(caller, "main"));
  auto& app = *s.app;
  const auto id = TRY(records::read<records::CaptureId>("capture_import", json)).id;
  mark(s, id, "audio_import_requested");
  // Waited for, not tried: an import asked for during a history deletion runs after it.
  auto permit = app.state->storage.enter({});
  if (!permit) return std::unexpected(std::string(kSavedAudioUnavailable));
  mark(s, id, "audio_import_lock_acquired");
  auto pipeline = app.service->pipeline();
  if (!pipeline) return std::unexpected(std::string(kSavedAudioUnavailable));
  auto native = TRY(app.state->capture.get(id));
  // Without a native record an import can still succeed: if the API store holds the audio the
  // answer is null, as after a fresh import, so repeating the command does no harm.
  if (!native) {
    // Imported before, or uploaded: the API store has it already.
    if ((*pipeline)->recordings()->audio(id)) return nullptr;
    return std::unexpected(std::string(kSavedAudioUnavailable));
  }
  auto audio = TRY(transcription::saved(app.state->capture, app.store, id, false));
  auto imported = (*pipeline)->recordings()->import_native(audio.metadata, audio.path, audio.prepared);
  if (!imported) return std::unexpected(imported.error().message);
  mark(s, id, "audio_imported");
  return nullptr;
}

// Turns the API store's metadata into the native record type by field name, through JSON. The
// chunk count is set to 1 whatever the source says, and metadata that does not fit the native type
// gives an error instead of a partly filled record.
std::expected<storage::Recording, std::string> local_metadata(const ::transcription::RecordingMetadata& metadata) {
  auto object = base::json::to_value(metadata);
  object["chunk_count"] = 1;
  auto record = base::json::from_value<storage::Recording>(object);
  if (!record) return std::unexpected(std::string(kInvalidRetainedMetadata));
  return std::move(*record);
}

Answer capture_get(const CaptureServices& s, const Caller& caller, const Json& json) {
  TRY(security::window_only(caller, "main"));
  const auto id = TRY(records::read<records::CaptureId>("capture_get", json)).id;
  if (auto native = TRY(s.app->state->capture.get(id))) return base::json::to_value(*native);
  auto pipeline = s.app->service->pipeline();
  if (!pipeline) return std::unexpected(std::string(kSavedAudioUnavailable));
  auto kept = (*pipeline)->recordings()->get(id);
  // Any failed lookup answers null, so the page sees an id unknown to both stores as no recording
  // and not as an error.
  if (!kept) return nullptr;
  return base::json::to_value(TRY(local_metadata(kept->metadata)));
}

Answer capture_list(const CaptureServices& s, const Caller& caller) {
  TRY(security::window_only(caller, "main"));
  auto records = TRY(s.app->state->capture.list());
  auto pipeline = s.app->service->pipeline();
  if (!pipeline) return std::unexpected(std::string(kSavedAudioUnavailable));
  auto kept = (*pipeline)->recordings()->list();
  if (!kept) return std::unexpected(std::string(kCouldNotRestore));
  // Taken before the loop appends to `records`. Only the native entries are searched for
  // duplicates: with 2 native records and 3 from the API store, each of the 3 is compared with the
  // first 2. A recording in both stores is thus listed once, as its native record.
  const auto native_count = records.size();
  for (const auto& recording : *kept) {
    const auto& id = recording.metadata.id;
    if (std::any_of(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(native_count),
                    [&](const storage::Recording& r) { return r.id == id; }))
      continue;
    // One record that cannot be shown must not hide every other recording: it is left out and
    // logged, and stays on disk untouched.
    auto converted = local_metadata(recording.metadata);
    if (!converted) {
      base::log::warning(fmt::format("capture_list left out saved recording {}: {}", id.to_string(), converted.error()));
      continue;
    }
    records.push_back(std::move(*converted));
  }
  // Newest first. Being stable, the sort leaves a native record ahead of an API one created in the
  // same millisecond.
  std::stable_sort(records.begin(), records.end(),
                   [](const storage::Recording& a, const storage::Recording& b) { return a.created_at_ms > b.created_at_ms; });
  Json list = Json::array();
  for (const auto& r : records) list.push_back(base::json::to_value(r));
  return list;
}

}  // namespace

std::expected<void, std::string> capture_delete(const CaptureServices& s, const Caller& caller, const base::Uuid& id) {
  TRY(security::window_only(caller, "main"));
  auto& state = *s.app->state;
  auto permit = state.storage.try_enter();
  if (!permit) return std::unexpected(std::string(kDeleteMaintenance));
  // Asked twice: the first answer only says whether anything records; the second, taken just
  // before deciding, says what. Another recording being captured does not block this one.
  if (TRY(state.capture.status()).active) {
    auto now = TRY(state.capture.status());
    if (now.active && now.id == id) return std::unexpected(std::string(kStopBeforeDeleting));
  }
  if (auto modes = s.modes()) (*modes)->discard_draft(id);

  auto pipeline = s.app->service->pipeline();
  if (!pipeline) return std::unexpected(std::string(kSavedAudioUnavailable));
  const auto& recordings = (*pipeline)->recordings();
  // Only a recording the API store does not have is skipped. One it cannot read may still hold
  // audio: it goes through the same deletion, whose failure is reported rather than a success
  // that leaves the audio behind. The job store refuses under its own lock while a job of the
  // recording is unfinished, so no job can start on the audio meanwhile.
  auto kept = recordings->get(id);
  const bool absent = !kept && kept.error().code == ::transcription::ErrorCode::recording_not_found;
  if (!absent) {
    auto removed = (*pipeline)->jobs()->delete_recording(id, [&] { return recordings->remove(id); });
    if (!removed) return std::unexpected(std::string(kCouldNotDelete));
  }
  // The native copy goes only after the API store's part has succeeded, so a refusal there, such
  // as an unfinished job, leaves both copies in place.
  if (TRY(state.capture.get(id))) TRY(state.capture.remove(id));

  auto all_jobs = (*pipeline)->jobs()->all();
  if (!all_jobs) return std::unexpected(all_jobs.error().message);
  std::vector<base::Uuid> job_ids;
  for (const auto& job : *all_jobs)
    if (job.request.recording_id == id) job_ids.push_back(job.id);

  // A finished dictation's mode run still reads the recording's bound mode and context: they go
  // only with a recording that was never transcribed, or whose dictation was canceled.
  const auto id_text = id.to_string();
  // A session the delivery table no longer lists counts as not canceled.
  const bool canceled = state.delivery.with([&](delivery::Delivery& d) {
    for (const auto& live : d.live())
      if (live.session_id == id_text) return live.canceled;
    return false;
  });
  // With no jobs the context goes; with one finished job the deletion ends here and keeps it; with
  // the same job and a canceled dictation it goes after all.
  if (!job_ids.empty() && !canceled) return {};
  auto modes = TRY(s.modes());
  // The mode service may refuse while text is being processed. It is asked first, so that a
  // refusal leaves the reader's context alone.
  TRY(modes->discard_recording_context(id, job_ids));
  return s.context->forget(id_text);
}

Operations capture_operations(CaptureServices services) {
  // One shared copy of the services is held by every handler, so the returned table stays usable
  // after the caller's own copy is gone.
  auto s = std::make_shared<const CaptureServices>(std::move(services));
  Operations ops;
  ops["capture_start"] = [s](const Caller& c, const Json& a) { return capture_start(*s, c, a); };
  ops["capture_stop"] = [s](const Caller& c, const Json& a) { return capture_stop(*s, c, a); };
  ops["capture_status"] = [s](const Caller& c, const Json&) { return capture_status(*s, c); };
  ops["capture_import"] = [s](const Caller& c, const Json& a) { return capture_import(*s, c, a); };
  ops["capture_get"] = [s](const Caller& c, const Json& a) { return capture_get(*s, c, a); };
  ops["capture_list"] = [s](const Caller& c, const Json&) { return capture_list(*s, c); };
  // Reads the id itself, as the deletion takes a parsed one, and turns its empty success into the
  // null the page expects.
  ops["capture_delete"] = [s](const Caller& c, const Json& a) -> Answer {
    const auto args = TRY(records::read<records::CaptureId>("capture_delete", a));
    TRY(capture_delete(*s, c, args.id));
    return nullptr;
  };
  ops["capture_preview_start"] = [s](const Caller& c, const Json& a) {
    return transcription::capture_preview_start(*s, c, a);
  };
  ops["capture_preview"] = [s](const Caller& c, const Json& a) { return transcription::capture_preview(*s, c, a); };
  return ops;
}

}  // namespace shell
