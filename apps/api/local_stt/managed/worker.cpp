/*
 * Carries a speech server process through its whole life: start_worker launches it, hands it its
 * secrets, waits until it is ready, publishes it and then supervises it until it ends. A
 * generation number ties the threads together: stopping or falling back to the CPU raises it, and
 * a start that holds an older number gives up without publishing anything. start_worker keeps
 * process_lock_ throughout, so acquiring that lock is how stop_worker learns that the process is
 * gone. state_lock_ guards the shared state and is not held while waiting for a process.
 */
#include "apps/api/local_stt/managed/worker.h"

#include <algorithm>
#include <thread>

#include "apps/api/local_stt/managed/engine.h"
#include "apps/api/local_stt/managed/markers.h"
#include "apps/api/local_stt/managed/runtime.h"
#include "apps/api/local_stt/managed/stderr_reader.h"
#include "apps/api/local_stt/process/process.h"
#include "base/fs/status.h"
#include "base/json/document.h"
#include "base/log/log.h"
#include "base/result.h"
#include "base/runtime/loop_thread.h"

namespace local_stt::managed {

namespace worker {

// The file name is relative, so the process must run in the models folder. Port 0 lets the system
// pick a free port, which is later learned from standard error.
std::vector<std::string> arguments(const catalog::ModelSpec& model, execution::Device device, unsigned parallelism) {
  const bool cpu = device == execution::Device::cpu;
  if (model.id == engine::kParakeet)
    return {"serve", "--asr-model", model.file_name, "--host", "127.0.0.1", "--port",    "0",
            "--threads", "2", "--no-ui", "--backend", cpu ? "cpu" : "metal"};
  // One thread on the GPU. On the CPU, 8 gives 8 and 32 gives 16; 0, which hardware_concurrency
  // returns when it does not know, gives 4.
  const unsigned threads = !cpu ? 1 : parallelism == 0 ? 4 : std::min(parallelism, 16u);
  std::vector<std::string> args = {"-m", model.file_name, "-l",   model.language, "--host", "127.0.0.1",
                                   "--port", "0",         "-t", std::to_string(threads)};
  if (cpu) args.emplace_back("--no-gpu");
  return args;
}

std::string_view readiness_path(std::string_view model) { return model == engine::kParakeet ? "/ready" : "/health"; }

// Anything but a complete, correctly typed answer counts as not ready, and the caller probes
// again. For example {"status":"ok","quillo_protocol":1} is refused for a model other than
// Parakeet, because "warm" is missing.
bool ready_body(std::string_view model, std::string_view body) {
  auto doc = base::json::Document::parse(body);
  if (!doc.has_value() || doc->kind(doc->root()) != base::json::Kind::object) return false;
  const auto root = doc->root();
  auto member = [&](std::string_view key) -> std::optional<base::json::Document::NodeId> {
    // The first of several equal keys wins.
    for (std::uint32_t i = 0; i < doc->size(root); ++i)
      if (doc->key(root, i) == key) return doc->element(root, i);
    return std::nullopt;
  };
  auto is_true = [&](std::string_view key) {
    auto n = member(key);
    // Needs a JSON boolean: the string "true" or the number 1 does not count.
    return n && doc->kind(*n) == base::json::Kind::boolean && doc->boolean(*n);
  };
  if (model == engine::kParakeet) return is_true("ready");
  auto status = member("status");
  auto protocol = member("quillo_protocol");
  return status && doc->kind(*status) == base::json::Kind::string && doc->string(*status) == "ok" && protocol &&
         doc->kind(*protocol) == base::json::Kind::unsigned_int && doc->unsigned_int(*protocol) == 1 &&
         is_true("warm");
}

}  // namespace worker

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMaxReadinessBody = 4096;

// Failures after which fail_worker may try the CPU. A code such as "weights_missing" is not among
// them: the CPU worker would need the same file.
bool is_gpu_fallback_code(std::string_view code) {
  static constexpr std::string_view kCodes[] = {"worker_exited",        "gpu_unavailable",      "worker_start_failed",
                                                "gpu_backend_not_used", "worker_start_timeout", "worker_exited_during_startup"};
  return std::find(std::begin(kCodes), std::end(kCodes), code) != std::end(kCodes);
}

// Why the markers rule a ready worker out, if they do.
std::optional<std::string_view> marker_problem(const Markers& m, bool gpu) {
  // Silence is not enough on the CPU: its marker must have been seen, and no GPU marker.
  if (!gpu) {
    if (m.gpu_backend || !m.cpu_backend) return "cpu_backend_not_used";
  } else {
    // Tested first, since it names the cause where a missing GPU marker only shows the effect.
    if (m.gpu_unavailable) return "gpu_unavailable";
    if (!m.gpu_backend) return "gpu_backend_not_used";
  }
  if (!m.model_loaded) return "loaded_model_mismatch";
  return std::nullopt;
}

}  // namespace

// Blocks for as long as the worker lives. `g` is the generation this start belongs to; once it is
// out of date, the start ends without recording a failure.
void ManagedRuntime::start_worker(const std::string& m, std::uint64_t g, std::stop_token stop) {
  // Held until the very end, through the worker's whole life: at most one worker process exists.
  std::unique_lock process_lock(process_lock_);

  const catalog::ModelSpec* entry = catalogue_entry(m);
  std::optional<execution::WorkerChoice> choice;
  {
    std::lock_guard lock(state_lock_);
    // The generation may have moved on while this thread waited for process_lock_.
    if (inner_.generation != g || entry == nullptr) return;
    choice = execution::choose_worker(inner_.backend, inner_.fallback_reason, layout_.runtime_dir, m);
  }
  if (!choice.has_value()) return;
  auto registered = installed(m);
  if (!registered.has_value()) return fail_worker(m, "weights_missing", g);
  // Compares type and size with the registry entry; the digest was checked when the entry was
  // made, and hashing again would delay every start.
  auto status = base::fs::file_status(weights_path(*entry));
  if (!status.has_value() || status->type != base::fs::FileType::regular || status->size != registered->bytes)
    return fail_worker(m, "weights_changed_since_verification", g);

  const auto secrets = auth::WorkerAuth::generate();
  if (!clear_legacy_diagnostics(layout_.state_dir / "worker").has_value())
    return fail_worker(m, "worker_diagnostic_storage_unavailable", g);

  const bool gpu = choice->device == execution::Device::gpu;
  const bool nemo = m == engine::kParakeet;
  auto command = process::owned_command(choice->dir / engine::program(m));
  for (auto& arg : worker::arguments(*entry, choice->device, std::thread::hardware_concurrency())) command.arg(arg);
  // The arguments name the weights file without a folder.
  process::run_in(command, layout_.models_dir);
  // Standard output is discarded because nobody reads it, and a full pipe would block the worker.
  command.stdin_(helper_security::Stdio::pipe)
      .stdout_(helper_security::Stdio::null)
      .stderr_(helper_security::Stdio::pipe);
  {
    std::lock_guard lock(state_lock_);
    inner_.log.clear();
  }
  auto launched = process::OwnedChild::spawn(command);
  if (!launched.has_value()) {
    base::fs::log_cause("starting the local speech worker", launched.error());
    return fail_worker(m, "worker_start_failed", g);
  }
  // From here on every way out, this task being stopped included, kills the whole group.
  process::OwnedChild child = std::move(*launched);
  // 0 and 1 cannot be the worker's own group: in POSIX signalling, 0 means the caller's group and
  // kill with -1 reaches every process it may signal.
  if (child.pid() < 2) return fail_worker(m, "worker_ownership_failed", g);

  // Sent through standard input and not as arguments, which other processes can list. The token is
  // the first line, the instance the second.
  const std::string handshake = secrets.token + "\n" + secrets.instance + "\n";
  auto written = process::write_to_child(child.stdin_pipe(), handshake);
  // Closes our end, so the worker sees the end of its input; done before the result is checked, so
  // it holds after a failed write too.
  child.stdin_pipe() = base::fs::File();
  if (!written.has_value()) {
    child.kill_group();
    child.wait_ended(std::nullopt);
    return fail_worker(m, "worker_handshake_failed", g);
  }

  // Declared before the reader, whose thread writes to it until it is joined.
  SharedMarkers markers;
  StderrReading reading{secrets, &markers, entry->file_name, nemo, [this](std::string_view code) { push_log(code); }};
  // Declared after the child, so it is stopped and joined before the child is killed and reaped.
  base::runtime::LoopThread reader("speech worker log reader", [&](std::stop_token reader_stop) {
    read_stderr(child.stderr_pipe(), reading, reader_stop);
  });

  // Gives up the start: the worker is killed and, unless the start was overtaken, the code recorded.
  auto give_up = [&](std::string_view code) {
    child.kill_group();
    child.wait_ended(5s);
    if (code != "worker_start_canceled") fail_worker(m, code, g);
  };

  const auto deadline = clock_->now() + layout_.startup_timeout;
  const std::string path(worker::readiness_path(m));
  std::uint16_t port = 0;
  for (;;) {
    // Comes first in each pass, so a worker ended on purpose is not reported as a failed start.
    if (!generation_is(g)) return give_up("worker_start_canceled");
    if (auto ended = child.has_ended(); ended.has_value() && *ended) return give_up("worker_exited_during_startup");
    const Markers seen = markers.snapshot();
    if (gpu && seen.gpu_unavailable) return give_up("gpu_unavailable");
    if (clock_->now() > deadline) return give_up("worker_start_timeout");
    // The port is known only after the reader has seen the listener line.
    if (!seen.port.has_value()) {
      if (!clock_->sleep_for(50ms, stop)) return;
      continue;
    }
    port = *seen.port;
    base::http::Request probe;
    probe.url = "http://127.0.0.1:" + std::to_string(port) + path;
    probe.max_answer_bytes = kMaxReadinessBody;
    auto answer = secrets.send(*worker_client_, std::move(probe), stop);
    // Something other than this worker answered on the port, so trying again is pointless. Other
    // failures are expected while the server comes up and lead to another pass.
    if (!answer.has_value() && answer.error().failure == auth::WorkerAuth::Failure::identity_mismatch)
      return give_up("worker_identity_mismatch");
    if (stop.stop_requested()) return;
    // Integer division accepts any 2xx status: 204 / 100 is 2, 503 / 100 is 5.
    const bool ready = answer.has_value() && answer->status / 100 == 2 && worker::ready_body(m, answer->body);
    // Waits even after a ready answer, which gives markers still on their way through standard
    // error time to arrive before they are judged below.
    if (!clock_->sleep_for(ready ? 200ms : 250ms, stop)) return;
    if (ready) break;
  }

  if (auto problem = marker_problem(markers.snapshot(), gpu)) return give_up(*problem);
  if (auto ended = child.has_ended(); ended.has_value() && *ended)
    return fail_worker(m, "worker_exited_during_startup", g);

  auto stop_signal = std::make_shared<std::stop_source>();
  {
    std::unique_lock lock(state_lock_);
    // Checked under the same lock that publishes. stop_worker therefore either raised the
    // generation before, and the child is killed here, or comes later and finds the stop signal.
    if (inner_.generation != g) {
      // The wait below can take five seconds and must not hold up everyone who needs the state.
      lock.unlock();
      child.kill_group();
      child.wait_ended(5s);
      return;
    }
    inner_.stop_signal = stop_signal;
    inner_.auth = secrets;
    publish_locked(worker::Ready{m,
                                  gpu ? "metal GPU" : "CPU",
                                  gpu ? "metal" : "cpu",
                                  clock_->unix_ms(),
                                  inner_.restarts,
                                  static_cast<std::uint32_t>(child.pid()),
                                  port});
  }
  changed_.notify();

  // Supervise: the worker's end, its stop signal, or this task being stopped (the runtime going).
  std::stop_source wake;
  // wait_ended takes one token, so both reasons to stop feed `wake`. A callback registered after
  // its stop was requested runs at once, so no request is lost.
  std::stop_callback on_signal(stop_signal->get_token(), [&wake] { wake.request_stop(); });
  std::stop_callback on_task_stop(stop, [&wake] { wake.request_stop(); });
  // True means the process ended by itself. If stop_worker was faster, the generation no longer
  // matches and fail_worker does nothing.
  if (child.wait_ended(std::nullopt, wake.get_token())) return fail_worker(m, "worker_exited", g);
  if (stop.stop_requested()) return;
  child.kill_group();
  child.wait_ended(5s);
  {
    std::lock_guard lock(state_lock_);
    // Clears only this worker's own signal; stop_worker has usually taken it already.
    if (inner_.stop_signal == stop_signal) inner_.stop_signal.reset();
  }
  changed_.notify();
}

// Either falls back to the CPU or counts a failure. With the automatic backend and both runtime
// folders present, "gpu_unavailable" at generation 7 gives generation 8, no restarts and Idle; a
// following CPU failure finds the reason set and gives Failed with one restart.
void ManagedRuntime::fail_worker(const std::string& m, std::string_view code, std::uint64_t g) {
  {
    std::lock_guard lock(state_lock_);
    if (inner_.generation != g) return;
    inner_.auth.reset();
    inner_.stop_signal.reset();
    if (inner_.backend == execution::ExecutionBackend::automatic && !inner_.fallback_reason.has_value() &&
        is_gpu_fallback_code(code) && gpu_dir(m).has_value() && cpu_dir(m).has_value()) {
      inner_.fallback_reason = std::string(code);
      ++inner_.generation;
      inner_.restarts = 0;
      publish_locked(worker::Idle{});
    } else {
      ++inner_.restarts;
      publish_locked(worker::Failed{m, std::string(code), inner_.restarts});
    }
  }
  changed_.notify();
}

// Falls back to the CPU after a failed inference, but only from a ready "metal" worker under the
// automatic backend, only once, and only if there is a CPU runtime for the desired model.
// Otherwise nothing changes.
void ManagedRuntime::inference_failed() {
  {
    std::lock_guard lock(state_lock_);
    const auto* ready = std::get_if<worker::Ready>(&inner_.worker);
    if (inner_.backend != execution::ExecutionBackend::automatic || inner_.fallback_reason.has_value() ||
        ready == nullptr || ready->backend != "metal" || !cpu_dir(inner_.desired).has_value())
      return;
    inner_.fallback_reason = "gpu_inference_failed";
    ++inner_.generation;
    inner_.restarts = 0;
  }
  changed_.notify();
}

// The generation is raised before the signal is sent, so a worker ending now is not recorded as a
// failure. If the wait times out, the busy error is returned and the state is not set to Idle.
transcription::Result<void> ManagedRuntime::stop_worker() {
  std::optional<std::string> model;
  std::shared_ptr<std::stop_source> signal;
  {
    std::lock_guard lock(state_lock_);
    if (const auto* serving = serving_model(inner_.worker)) model = *serving;
    ++inner_.generation;
    inner_.auth.reset();
    signal = std::move(inner_.stop_signal);
    inner_.stop_signal.reset();
  }
  if (model.has_value()) set_worker(worker::Stopping{*model});
  // A starting worker has no signal yet: it sees the raised generation at its next readiness pass.
  if (signal) signal->request_stop();
  TRY(wait_stopped());
  std::lock_guard lock(state_lock_);
  // A state other than these two, such as Failed, is kept.
  if (std::holds_alternative<worker::Starting>(inner_.worker) || std::holds_alternative<worker::Stopping>(inner_.worker))
    publish_locked(worker::Idle{});
  return {};
}

// Holding process_lock_ even briefly proves that start_worker has returned. The ten seconds leave
// room for the five it may spend waiting for a killed worker.
transcription::Result<void> ManagedRuntime::wait_stopped() {
  std::unique_lock process_lock(process_lock_, std::defer_lock);
  if (!process_lock.try_lock_for(10s)) return std::unexpected(execution::busy());
  return {};
}

}  // namespace local_stt::managed
