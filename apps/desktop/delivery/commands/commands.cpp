/*
 * Serves two commands of the main window: one waits for a mode run's prepared answer, the other
 * delivers a finished transcript to the target application. A delivery is first checked against
 * the mode run and the transcription job, then claimed in the delivery table, and only then pasted
 * or copied. The paste consults live application state through hooks and may leave a restore of
 * the user's clipboard, which is handled separately from the result. The outcome goes to the
 * last-delivery record, the mode history, the notices and the answer.
 */
#include "apps/desktop/delivery/commands/commands.h"

#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "apps/api/latency/active.h"
#include "apps/api/latency/trace.h"
#include "apps/desktop/delivery/paste.h"
#include "apps/desktop/ipc/records.h"
#include "apps/desktop/ipc/security.h"
#include "apps/desktop/storage/atomic_json.h"
#include "base/log/log.h"
#include "base/result.h"
#include "base/runtime/firewall.h"
#include "base/runtime/memory.h"
#include "base/unicode/unicode.h"

namespace shell::delivery {
namespace {

using Json = base::json::Value;
using security::Caller;

// What the paste needs, copied out of the delivery table so that the table is not held while the
// paste runs. `seq` is the dictation's place in the table's order and lets the paste notice a
// newer one.
struct Task {
  std::optional<Target> target;
  std::string text;
  std::string session_id;
  base::Uuid session;
  std::uint64_t seq = 0;
  bool replace = false;
};

void notice(Application& app, const std::string& session, std::string title, std::string detail,
            std::chrono::milliseconds hold, std::optional<std::string> tone = std::nullopt) {
  if (app.notices) app.notices->show(Notice{session, std::move(title), std::move(detail), hold, std::move(tone)});
}

void mark(Application& app, const base::Uuid& session, std::string_view stage) {
  latency::mark(app.service->latency()->traces, session, stage);
}

// Two layers can be empty: the outer one when the dictation state gives no answer, the inner one
// when no stop time is known for the session. Either way run_task leaves out the finishing mark
// and the timing fields.
std::optional<std::uint64_t> ms_since_stop(Application& app, const base::Uuid& session) {
  auto stop = app.state->dictation.ask([&](DictationState& d) { return d.stop_times.find(session); });
  if (!stop || !*stop) return std::nullopt;
  return latency::whole_ms(app.clock->now() - **stop);
}

// The first `n` characters (code points) of UTF-8 text.
std::string first_characters(const std::string& text, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // a continuation byte
    // Only a character's first byte gets here, so the cut never splits one. For "aéb" with n = 2,
    // the bytes of "a" and "é" bring `seen` to 2, and "b" at byte 3 ends the result as "aé".
    if (seen++ == n) return text.substr(0, i);
  }
  return text;
}

// Builds the callbacks that deliver consults during a paste. Those that capture `state` by
// reference do not keep the application alive, so they must not outlive it; the ids are copied.
Hooks hooks_for(const std::shared_ptr<Application>& app, const Services& services, const Task& task) {
  auto& state = *app->state;
  Hooks hooks;
  hooks.wanted = [&state, id = task.session_id] {
    if (state.quitting.load(std::memory_order_acquire)) return false;
    return state.delivery.with([&](Delivery& table) { return table.wanted(id); });
  };
  hooks.superseded = [&state, seq = task.seq] {
    return state.delivery.with([&](Delivery& table) { return table.newer_than(seq); });
  };
  // True only while a different dictation is requesting or capturing. Delivering "a" while the
  // snapshot shows "b" capturing gives true; "a" itself capturing gives false. A missing snapshot
  // gives false, and a missing or non-string field reads as empty.
  hooks.extended_wait = [&state, id = task.session_id] {
    auto asked = state.dictation.ask([](DictationState& d) { return d.last_snapshot; });
    if (!asked) return false;
    const auto& snapshot = *asked;
    if (!snapshot || !snapshot->is_object()) return false;
    auto field = [&](const char* key) -> std::string {
      auto it = snapshot->find(key);
      return it != snapshot->end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const auto now = field("state");
    return field("session_id") != id && (now == "capturing" || now == "requesting");
  };
  hooks.prompt_release = [app, id = task.session_id] {
    notice(*app, id, "Release keys", "Release the shortcut keys to insert the text.", std::chrono::milliseconds(0));
  };
  // A plain insertion passes unasked. A replacement must be confirmed by the service, and is
  // refused when no such check is wired in.
  hooks.replacement_valid = [replace = task.replace, check = services.replacement_valid, id = task.session_id] {
    if (!replace) return true;
    return check && check(id);
  };
  hooks.stage = [app, id = task.session_id, session = task.session](std::string_view name) {
    mark(*app, session, name);
    if (name != "paste_sent") return;
    // Before the notice: its end asks whether the panel is still wanted, and a pasted dictation
    // is not.
    app->state->panel->paste_sent(id);
    notice(*app, id, "Pasted", "Your text is in.", kPastedHold, "done");
  };
  return hooks;
}

// The delivery task: the paste, the context release, the last-delivery record and the copy notice.
std::expected<Outcome, std::string> run_task(const std::shared_ptr<Application>& app, const Services& services,
                                             const Task& task, Restore& restore) {
  mark(*app, task.session, "delivery_started");
  const auto prefs = app->state->preferences.get();
  std::expected<Outcome, std::string> result = std::unexpected(std::string(kDeliveryUnavailable));
  if (!app->frontmost || !services.clipboard || !services.keys) {
    result = std::unexpected(std::string(kDeliveryUnavailable));
  } else {
    Desktop desktop{*services.clipboard, *app->frontmost, *services.keys, *app->clock,
                    static_cast<std::int32_t>(::getpid()), services.secure_field};
    result = deliver(desktop, task.target, task.text, prefs.preserve_clipboard, prefs.private_clipboard,
                     hooks_for(app, services, task), &restore);
  }
  // Done whether the paste succeeded or failed, but only after deliver has returned.
  if (services.forget_context) services.forget_context(task.session_id);

  Json record = Json::object();
  record["copied"] = result ? result->copied : false;
  record["message"] = result ? result->message : result.error();
  record["pasted"] = result ? result->pasted : false;
  // The finishing mark is set before the snapshot so that the recorded stages include it; the
  // flush comes after both.
  if (auto ms = ms_since_stop(*app, task.session)) {
    mark(*app, task.session, "delivery_finished");
    record["stages"] = latency::snapshot(app->service->latency()->traces, task.session);
    record["stop_to_delivery_ms"] = *ms;
    latency::measurements::flush(*app->service->latency(), task.session);
  }
  // nlohmann's object keeps its keys in ascending order, as the record wants.
  if (auto written = storage::atomic_json(app->root / "State" / "last-delivery.json", record.dump()); !written)
    base::log::error("last delivery: " + written.error());
  // A paste has already shown its notice through the stage hook, so only a copy without a paste
  // shows one here.
  if (result && result->copied && !result->pasted)
    notice(*app, task.session_id, "Copied", result->message, kNoticeHold);
  // The dictation's audio, requests and answers are freed by now: their pages go back to the
  // system rather than staying with the program until the next one.
  base::runtime::give_back_free_memory();
  return result;
}

// The user's clipboard comes back after the answer: the page shows the dictation as pasting until
// then, and the target's read and a second offer take up to two seconds after the keystroke. The
// restore keeps the facilities it uses alive; a quit runs it if it has not started.
void give_back_clipboard(const std::shared_ptr<Application>& app, const Services& services, Restore restore) {
  auto& restores = app->state->restores;
  // The captured pointers are not used by name; they are there to keep alive what the restore may
  // refer to after the command has returned.
  auto kept = [board = services.clipboard, keys = services.keys, frontmost = app->frontmost, clock = app->clock,
               restore = std::move(restore)]() mutable { restore(); };
  // Without a runtime to hand it to, the restore runs right here and the answer waits for it.
  if (app->runtime) return restores.hand_over(*app->runtime, std::move(kept));
  kept();
}

// Checks that refuse come before the claim, so a refused call leaves the job unclaimed and can be
// repeated. Once claimed, a failed paste is answered with an error and the same job is not
// delivered again.
Answer deliver_transcript(const std::shared_ptr<Application>& app, const Services& services, const Caller& caller,
                          const Json& json, std::stop_token stop) {
  TRY(security::window_only(caller, "main"));
  auto args = TRY(records::read<records::DeliverTranscript>(json));
  const auto session_id = std::move(args.session_id);
  const auto job_text = std::move(args.job_id);
  const auto text = std::move(args.text);
  if (text.size() > kMaxTextBytes || text.find('\0') != std::string::npos || base::unicode::blank(text))
    return std::unexpected(std::string(kNoUsableText));
  const auto session = base::Uuid::parse(session_id);
  if (!session) return std::unexpected(std::string(kInvalidSession));
  const auto job_id = base::Uuid::parse(job_text);
  if (!job_id) return std::unexpected(std::string(kInvalidJob));

  if (!services.modes) return std::unexpected(std::string(kDeliveryUnavailable));
  auto modes = TRY(services.modes());
  auto view = TRY(modes->live_processing(*job_id));
  bool replace = false;
  // For a job bound to a mode, the text must equal what the attempt produced, byte for byte, and a
  // missing attempt counts as not completed. An attempt that was a command makes this delivery a
  // replacement.
  if (view.bound) {
    if (!view.attempt) return std::unexpected(std::string(kModeNotCompleted));
    replace = view.attempt->command;
    if (!view.attempt->succeeded || view.attempt->text != text) return std::unexpected(std::string(kModeMismatch));
  }

  auto pipeline = app->service->pipeline();
  if (!pipeline) return std::unexpected(std::string(kJobsUnavailable));
  auto job = (*pipeline)->jobs()->get(*job_id);
  if (!job) return std::unexpected(std::string(kJobMissing));
  if (job->request.recording_id != *session ||
      !std::holds_alternative<transcription::job_status::Succeeded>(job->status))
    return std::unexpected(std::string(kNotThisDictation));

  // A replacement ignores the user's choice of where to paste.
  const bool prefer_stop = !replace && app->state->preferences.get().paste_into == "stop";
  Task task{std::nullopt, text, session_id, *session, 0, replace};
  std::string refusal;
  // Eligibility is tested before the claim, so an ineligible call does not use the claim up. The
  // inner returns leave only the lambda, which is why the reason travels out in `refusal`.
  app->state->delivery.with([&](Delivery& table) {
    auto seq = table.eligible(session_id);
    if (!seq) {
      refusal = kNotEligible;
      return;
    }
    if (!table.mark_delivered(*job_id)) {
      refusal = kAlreadyDelivered;
      return;
    }
    task.seq = *seq;
    task.target = table.insertion_target(session_id, prefer_stop);
  });
  if (!refusal.empty()) return std::unexpected(refusal);

  // From here on the job counts as delivered, whatever the paste does.
  std::optional<std::expected<Outcome, std::string>> result;
  Restore restore;
  // When guarded reports failure, `result` may still be empty, so this return has to come before
  // it is dereferenced below.
  if (!base::runtime::guarded("delivery", [&] { result = run_task(app, services, task, restore); }))
    return std::unexpected(std::string(kDeliveryUnavailable));
  if (restore) give_back_clipboard(app, services, std::move(restore));
  std::optional<std::string> name;
  if (task.target && app->frontmost) name = app->frontmost->display_name(*task.target);

  if (*result) {
    // The text is already out at this point: if modes cannot be had now, only the history entry
    // and the notice are skipped, and the answer stays the same.
    if (auto again = services.modes()) {
      const auto& outcome = **result;
      std::optional<std::string> short_name;
      if (name && !base::unicode::blank(*name)) short_name = first_characters(*name, 80);
      (*again)->record_delivery(*job_id, outcome.copied, outcome.pasted, ms_since_stop(*app, *session), short_name);
      if ((outcome.copied || outcome.pasted) && (*again)->delivery_text(*job_id, stop)) {
        auto settled = (*again)->live_processing(*job_id);
        const Json diagnostics = settled && settled->attempt ? settled->attempt->diagnostics : Json::object();
        if (auto sentence = (*again)->delivery_notice(diagnostics)) {
          // Pasted takes precedence over copied in the title: an original that was both reads
          // "Original inserted", one that was only copied "Original copied".
          const bool original = settled && settled->attempt && settled->attempt->original_used;
          std::string title = original ? (outcome.pasted ? "Original inserted" : "Original copied")
                                       : (outcome.pasted ? "Inserted" : "Copied");
          notice(*app, session_id, std::move(title), *sentence, kNoticeHold);
        }
      }
    }
  }
  if (!*result) return std::unexpected(result->error());
  Json answer{{"copied", (*result)->copied}, {"pasted", (*result)->pasted}, {"message", (*result)->message}};
  if (name) answer["app"] = *name;
  return answer;
}

Answer prepare_delivery(const std::shared_ptr<Application>& app, const Services& services, const Caller& caller,
                        const Json& json, std::stop_token stop) {
  TRY(security::window_only(caller, "main"));
  if (!services.modes) return std::unexpected(std::string(kDeliveryUnavailable));
  auto modes = TRY(services.modes());
  const auto job = TRY(records::read<records::PrepareDelivery>(json)).job_id;
  // The wait ends at its time limit or when the application stops, whichever comes first; either
  // ends this wait only, never the mode run. It runs on this command's own task, so no task of the
  // runtime ever waits for another one.
  auto limit = std::make_shared<std::stop_source>();
  std::stop_callback on_stop(stop, [limit] { limit->request_stop(); });
  // The timer shares ownership of `limit`, so a late firing still finds it alive.
  const auto timer = app->timers->after(kPrepareWait, [limit](std::stop_token) { limit->request_stop(); });
  std::optional<Answer> value;
  if (!base::runtime::guarded("prepare delivery", [&] {
        auto prepared = modes->prepare_delivery(job, limit->get_token());
        value = prepared ? Answer(*prepared) : Answer(std::unexpected(prepared.error()));
      }))
    value = std::unexpected(std::string(kPrepareTimedOut));
  app->timers->cancel(timer);
  // An error that arrives once the limit has been requested is reported as a timeout, since the
  // wait was probably cut short. A value that arrived just in time is still returned.
  if (!*value && limit->stop_requested()) return std::unexpected(std::string(kPrepareTimedOut));
  return std::move(*value);
}

}  // namespace

// Each handler holds the application and the services, so both live at least as long as the
// returned table.
Operations operations(const std::shared_ptr<Application>& app, std::shared_ptr<Services> services) {
  Operations ops;
  ops["deliver_transcript"] = [app, services](const Caller& c, const Json& a, std::stop_token stop) {
    return deliver_transcript(app, *services, c, a, std::move(stop));
  };
  ops["prepare_delivery"] = [app, services](const Caller& c, const Json& a, std::stop_token stop) {
    return prepare_delivery(app, *services, c, a, std::move(stop));
  };
  return ops;
}

}  // namespace shell::delivery
