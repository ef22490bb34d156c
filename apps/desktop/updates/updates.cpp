/*
 * Runs the check, download, install and cancel commands over one shared Updates object. A check
 * fills pending.update and pending.release, a download adds pending.staged, and an install needs
 * all three. Check, download and install hold the operation gate from before they touch pending
 * until they return; cancel first looks for a running download's stop source, which needs only the
 * control lock. Refusals before the work starts come back as errors, while later failures are
 * written into the view, which is then returned as the result.
 */
#include "apps/desktop/updates/updates.h"

#include <array>

#include "apps/desktop/updates/installer/installer_linux.h"
#include "apps/desktop/updates/resources.h"
#include "apps/desktop/updates/security/build_settings.h"
#include "apps/desktop/updates/security/rollback.h"
#include "apps/desktop/updates/security/version.h"
#include "base/fs/status.h"
#include "base/json/codec.h"
#include "base/log/log.h"
#include "base/result.h"

// Must be declared before to_json uses it, since a template cannot be specialized after its first
// instantiation. The quoted names are separate from the members, so renaming a member need not
// change the JSON.
template <>
struct base::json::Record<shell::updates::View> {
  using V = shell::updates::View;
  static constexpr std::string_view name = "View";
  static constexpr auto fields = std::make_tuple(
      field("installed", &V::installed), field("available", &V::available, kNullWhenAbsent),
      field("notes", &V::notes, kNullWhenAbsent), field("stage", &V::stage), field("downloaded", &V::downloaded),
      field("total", &V::total, kNullWhenAbsent), field("checked_at", &V::checked_at, kNullWhenAbsent),
      field("error", &V::error, kNullWhenAbsent));
};

namespace shell::updates {
namespace {

using update_security::Envelope;
using Step = std::expected<void, std::string>;

// Bounds both waits in run_install. The deselect gets 100 attempts with 99 sleeps of 50 ms between
// them, 4.95 s; the worker gets 100 polls with a sleep after each miss, 5 s. Together they can
// hold an install for about 10 s, plus the time of the calls themselves.
constexpr int kModelPolls = 100;
constexpr auto kModelPollInterval = std::chrono::milliseconds(50);

std::unexpected<std::string> refuse(std::string_view sentence) { return std::unexpected(std::string(sentence)); }

// Whole seconds since the Unix epoch, 0 before it.
std::uint64_t now_seconds(base::Clock& clock) { return clock.unix_ms() / 1000; }

// A check saves the record here and revalidate reads it back, so both must go through this one
// path.
std::filesystem::path record_path(const Shell& shell) { return shell.root / "State" / "update-release.json"; }

// An empty key counts as a missing one, so no later step is handed an empty key to verify against.
update_security::Result<std::string> trust_key(const Updates& updates) {
  if (!updates.env.trust_key || updates.env.trust_key->empty())
    return std::unexpected(std::string(update_security::kMissingTrustKey));
  return *updates.env.trust_key;
}

// The release against the trust key, the installation, the clock and the rollback record, afresh:
// a release that expired or was overtaken since it was found is refused.
Step revalidate(const Updates& updates, const Shell& shell, base::Clock& clock, const Envelope& envelope) {
  const auto key = TRY(trust_key(updates));
  const std::array<std::string_view, 1> accepted{update_security::kAppId};
  // Authentication comes first: the manifest that validate judges is the one this call returns,
  // not the copy stored in pending.
  const auto manifest = TRY(envelope.authenticate_for(key, accepted));
  const auto previous = TRY(update_security::previous(record_path(shell), key));
  return manifest.validate(updates.installed(), updates.env.platform, now_seconds(clock), previous);
}

// Everything the artifact must satisfy: the release, its size and digest, the publisher's own
// signature.
Step verify_artifact(const Updates& updates, const Shell& shell, base::Clock& clock, std::string_view bytes) {
  // Needs pending.release and pending.update to be set; both are dereferenced unchecked. download
  // and install test them before any call, and the gate they hold keeps them in place through
  // run_install.
  const auto& release = *updates.pending.release;
  // Repeated with the bytes in hand because time has passed: a release that expired during a long
  // download is refused here.
  TRY(revalidate(updates, shell, clock, release.envelope));
  TRY(release.manifest.verify_bytes(bytes));
  const auto key = TRY(trust_key(updates));
  if (!updater::signature_holds(*updates.pending.update, bytes, key)) return refuse(kPublisherSignature);
  return {};
}

// Only the five listed states count as busy. A missing snapshot, one that is not an object, or one
// without a text "state" counts as idle.
bool busy_state(const std::optional<base::json::Value>& snapshot) {
  if (!snapshot || !snapshot->is_object()) return false;
  auto state = snapshot->find("state");
  if (state == snapshot->end() || !state->is_string()) return false;
  const auto& s = state->get_ref<const std::string&>();
  return s == "saving" || s == "queued" || s == "capturing" || s == "requesting" || s == "transcribing";
}

// Steps 6 to 13 of a check; the sentence of the first failure.
Step run_check(Updates& updates, Shell& shell, base::Clock& clock) {
  const auto& env = updates.env;
  if (!env.endpoint || env.endpoint->empty()) return refuse(update_security::kMissingEndpoint);
  // A copy, because env is const and the shorter limit is meant for this request only. With a
  // total timeout of 120 s and a deadline of 30 s, the request gets 30 s; a timeout of 10 s stays
  // 10 s.
  auto transport = env.transport;
  // The check's own deadline ends the whole request; its expiry has a sentence of its own.
  transport.total_timeout = std::min(transport.total_timeout, env.check_deadline);
  const auto client = TRY(update_security::client(transport));
  const auto address = TRY(update_security::channel_url(*env.endpoint, env.platform));
  const auto started = std::chrono::steady_clock::now();
  std::stop_source private_token;  // a check cannot be cancelled
  auto body = update_security::fetch(client, address, 65'536, private_token.get_token());
  if (!body) {
    // Any failure that arrives at or after the deadline is reported as a timeout. Earlier ones,
    // including the expiry of a shorter transport timeout, keep the sentence from fetch. The
    // steady clock keeps changes of the system time out of this measurement.
    if (std::chrono::steady_clock::now() - started >= env.check_deadline) return refuse("Update check timed out.");
    return std::unexpected(body.error().sentence);
  }
  auto feed = base::json::parse_value(*body);
  if (!feed) return refuse("The update server returned invalid release data. Try again later.");
  const auto key = TRY(trust_key(updates));
  auto release = TRY(update_security::release_from_feed(*feed, env.platform, key));
  TRY(revalidate(updates, shell, clock, release.envelope));
  auto update = TRY(updater::pending_update(*feed, env.platform, updates.installed()));
  // Recorded only once the release has been authenticated and validated and the feed entry has
  // been read. If the record cannot be saved the check fails here, before the view or pending
  // offers the release.
  TRY(update_security::remember(record_path(shell), release.envelope));
  const auto checked = now_seconds(clock);
  // Must run before the moves below, because the lambda reads `update`; a moved-from optional
  // stays engaged, but its strings may have been emptied. Without an update the stage is
  // "current", and download later refuses because pending.update is empty.
  updates.change_view([&](View& v) {
    v.stage = update ? "available" : "current";
    v.available = update ? std::optional(update->version) : std::nullopt;
    v.notes = update ? update->notes : std::nullopt;
    v.checked_at = checked;
  });
  updates.pending.update = std::move(update);
  updates.pending.release = std::move(release);
  return {};
}

// Steps 19 to 24 of an install, once `quitting` is set.
Step run_install(Updates& updates, Shell& shell, base::Clock& clock) {
  const auto& env = updates.env;
  auto stopped = shell.capture.stop();
  if (!stopped) return std::unexpected(std::move(stopped).error());
  // An error alone does not stop the install: when the drain is confirmed, it goes on.
  if (stopped->error && !stopped->drain_confirmed) return refuse("Saved audio could not be flushed. Update postponed.");
  if (env.recording_off) env.recording_off();
  // Without this callback the wait for the worker is skipped too.
  if (env.deselect_model) {
    // The runtime's own passes hold its maintenance permit for moments at a time (a reconcile after
    // a selection change, a weights check), and a deselect meeting one is refused. Such a refusal is
    // tried again at the pace of the worker polls before the install gives up on it.
    auto deselected = env.deselect_model();
    for (int poll = 1; poll < kModelPolls && !deselected; ++poll) {
      clock.sleep_for(kModelPollInterval, {});
      deselected = env.deselect_model();
    }
    if (!deselected) return refuse("Could not stop the model runtime.");
    // A successful deselect does not show that the worker has exited, so its end is awaited
    // separately. No sleep follows the poll that finds it gone.
    if (env.model_worker_running) {
      bool gone = false;
      for (int poll = 0; poll < kModelPolls && !gone; ++poll) {
        gone = !env.model_worker_running();
        if (!gone) clock.sleep_for(kModelPollInterval, {});
      }
      if (!gone) return refuse("The model runtime is still stopping. Try updating again shortly.");
    }
  }
  // Checked again although install has just done so: stopping capture and the model can take
  // seconds, in which the release may expire or the record may change.
  TRY(verify_artifact(updates, shell, clock, *updates.pending.staged));
  if (!env.installer) return refuse(kInstallerFailed);
  if (auto installed = env.installer->install(*updates.pending.staged); !installed) {
    // The installer's own error goes to the log only; the view gets the fixed sentence.
    base::log::error("update installation failed: " + installed.error());
    return refuse(kInstallerFailed);
  }
  return {};
}

}  // namespace

std::string to_json(const View& view) { return base::json::to_text(view); }

Environment build_environment() {
  Environment env;
  env.platform = std::string(update_security::settings::kPlatform);
  // An empty setting leaves the optional unset, so a check ends with the sentence for a missing
  // key or endpoint.
  if (!update_security::settings::kTrustKey.empty()) env.trust_key = std::string(update_security::settings::kTrustKey);
  if (!update_security::settings::kEndpoint.empty()) env.endpoint = std::string(update_security::settings::kEndpoint);
  return env;
}

std::shared_ptr<updater::Installer> tree_installer(const std::filesystem::path& executable) {
  const auto program = executable.filename();
  // The check captures the program name by value because the installer keeps it after this
  // function has returned. The name comes from the running executable, so the new tree must hold a
  // program of the same name.
  return std::make_shared<updater::LinuxInstaller>(
      updater::tree_of(executable), [program](const std::filesystem::path& tree) -> std::expected<void, std::string> {
        TRY(resources::verify(tree / "Resources", resources::Missing::refuse));
        auto status = base::fs::link_status(tree / "bin" / program);
        // 0100 is the owner's execute bit: a regular file with mode 0755 passes, one with 0644 is
        // refused.
        if (!status || status->type != base::fs::FileType::regular || (status->mode & 0100) == 0)
          return std::unexpected("the tree has no program bin/" + program.string());
        return {};
      });
}

Result check(Updates& updates, Shell& shell, base::Clock& clock) {
  if (shell.probe) return refuse("Update checks are disabled during probes.");
  auto permit = updates.operation.try_enter();
  if (!permit) return refuse(kBusy);
  // No request while a download waits for installation.
  if (updates.pending.staged) return updates.view();
  updates.change_view([](View& v) {
    v.stage = "checking";
    v.error.reset();
  });
  // Dropped before the request, so after a failed check download finds nothing to fetch. The
  // view's checked_at is left alone and still tells when the last check succeeded.
  updates.pending.update.reset();
  updates.pending.release.reset();
  if (auto done = run_check(updates, shell, clock); !done) {
    updates.change_view([&](View& v) {
      v.stage = "error";
      v.available.reset();
      v.notes.reset();
      v.error = done.error();
    });
  }
  return updates.view();
}

Result download(Updates& updates, Shell& shell, base::Clock& clock) {
  if (shell.probe) return refuse("Updates are disabled during probes.");
  auto permit = updates.operation.try_enter();
  if (!permit) return refuse(kBusy);
  auto& pending = updates.pending;
  if (!pending.update || !pending.release) return refuse(kCheckFirst);
  // Runs before the view or the staged bytes change, so a refusal here leaves both as they were.
  TRY(revalidate(updates, shell, clock, pending.release->envelope));

  pending.staged.reset();
  std::stop_source token;
  {
    std::lock_guard lock(updates.control);
    // Copies of a stop_source share one stop state, so a request made by cancel through this copy
    // reaches the token given to fetch. It is set before the stage becomes "downloading", so
    // whoever sees that stage can already cancel.
    updates.cancel = token;
  }
  const auto size = pending.release->manifest.size;
  updates.change_view([&](View& v) {
    v.stage = "downloading";
    v.error.reset();
    v.downloaded = 0;
    v.total = size;
  });
  // The lambda gives the early returns inside TRY a place to land: whatever fails, control comes
  // back here and updates.cancel is cleared. A plain TRY in download would leave a stale stop
  // source that cancel would keep signalling.
  auto outcome = [&]() -> std::expected<std::string, std::string> {
    const auto client = TRY(update_security::client(updates.env.transport));
    auto bytes = update_security::fetch(client, pending.release->url, size, token.get_token(), [&](std::uint64_t n) {
      updates.change_view([n](View& v) { v.downloaded = n; });
    });
    if (!bytes) return std::unexpected(bytes.error().cancelled ? std::string(kCanceled) : bytes.error().sentence);
    TRY(verify_artifact(updates, shell, clock, *bytes));
    // A cancel can also arrive after the last byte, while the artifact is being verified; this
    // keeps such a download from being staged.
    if (token.stop_requested()) return refuse(kCanceled);
    return std::move(*bytes);
  }();
  {
    std::lock_guard lock(updates.control);
    updates.cancel.reset();
  }
  if (outcome) {
    pending.staged = std::move(*outcome);
    updates.change_view([](View& v) { v.stage = "ready"; });
  } else {
    updates.change_view([&](View& v) {
      // pending.update and pending.release are kept, so the download can be tried again without a
      // new check.
      v.stage = "available";
      v.error = outcome.error();
    });
  }
  return updates.view();
}

Result install(Updates& updates, Shell& shell, base::Clock& clock) {
  if (shell.probe) return refuse("In-app installation is unavailable in this build or during probes.");
  // Both permits last until install returns, so storage maintenance and other update commands stay
  // out while the tree is replaced.
  auto storage = shell.storage.try_enter();
  if (!storage) return refuse("Wait for recording or history maintenance to finish.");
  auto permit = updates.operation.try_enter();
  if (!permit) return refuse(kBusy);
  auto& pending = updates.pending;
  if (!pending.update || !pending.staged) return refuse(kDownloadFirst);
  if (!pending.release) return refuse(kCheckFirst);
  TRY(verify_artifact(updates, shell, clock, *pending.staged));
  const auto mismatch = refuse("The staged update version does not match this installation.");
  // The updater's entry and the signed manifest are read separately from the feed, so their
  // versions must agree before either is relied on.
  if (pending.update->version != pending.release->manifest.version ||
      pending.update->current_version != updates.installed())
    return mismatch;
  const auto offered = update_security::parse_version(pending.update->version);
  if (!offered) return refuse("Invalid update version.");
  const auto running = update_security::parse_version(updates.installed());
  // Equal versions are refused as well as older ones. Build parts count: 1.4.0+1 may replace
  // 1.4.0, but not the reverse.
  if (running && update_security::compare(*offered, *running) <= 0) return mismatch;
  const auto status = TRY(shell.capture.status());
  if (status.active) return refuse(kBusyDictating);
  // Both read in one step on the dictation strand; a strand that has stopped answers nothing, and
  // then nothing is known to be idle.
  const auto dictating = shell.dictation.ask(
      [](DictationState& d) { return d.pending_start.has_value() || busy_state(d.last_snapshot); });
  if (dictating.value_or(true)) return refuse(kBusyDictating);
  if (updates.env.saved_jobs_pending) {
    auto jobs = updates.env.saved_jobs_pending();
    if (!jobs) return refuse("Cannot verify that saved jobs are idle.");
    if (*jobs) return refuse("Wait for saved transcription jobs to finish before updating.");
  }
  // The last possible refusal. From here on every failure must pass through the block below that
  // clears `quitting`; an early return in between would leave dictation blocked.
  if (!shell.begin_quitting()) return refuse("Pellwick Ziduvid is already shutting down.");
  updates.change_view([](View& v) {
    v.stage = "installing";
    v.error.reset();
  });
  if (auto done = run_install(updates, shell, clock); !done) {
    // Dictation is allowed again at once; recording stays marked off and the model deselected.
    shell.quitting.store(false, std::memory_order_release);
    updates.change_view([&](View& v) {
      v.stage = "ready";
      v.error = done.error();
    });
    return updates.view();
  }
  // `quitting` stays set on success, so no new dictation begins before the restart.
  if (updates.env.restart) updates.env.restart();
  return updates.view();
}

std::expected<void, std::string> cancel(Updates& updates) {
  {
    std::lock_guard lock(updates.control);
    // Set only while a download runs. The download itself then clears the stop source and updates
    // the view, so nothing else is changed here and the gate is not needed.
    if (updates.cancel) {
      updates.cancel->request_stop();
      return {};
    }
  }
  auto permit = updates.operation.try_enter();
  if (!permit) return refuse(kBusy);
  // Holding the gate shows that no command is using pending, so it can be replaced whole. The
  // installed version and checked_at stay in the view.
  updates.pending = Pending{};
  updates.change_view([](View& v) {
    v.stage = "unchecked";
    v.available.reset();
    v.notes.reset();
    v.error.reset();
    v.total.reset();
    v.downloaded = 0;
  });
  return {};
}

}  // namespace shell::updates
