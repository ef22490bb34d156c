/*
 * Runs one chat completion against a `llama-server` child process and returns its text. `generate`
 * picks a port, writes the key file, starts the worker and a thread that reads its standard error,
 * then calls `await_model` and `complete` in that order over one HTTP client. A `Run` object holds
 * these resources, so an early return stops whatever was started. The log thread and the waiting
 * loop share one atomic, the offloaded layer count.
 */
#include "apps/api/cleanup/local_text/runtime.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <thread>

#include "apps/api/cleanup/failure/failure.h"
#include "apps/api/cleanup/local_text/runtime/key_file.h"
#include "apps/api/cleanup/local_text/runtime/log_reader.h"
#include "apps/api/cleanup/local_text/runtime/loopback_port.h"
#include "apps/api/cleanup/local_text/runtime/port_owner.h"
#include "apps/api/cleanup/local_text/runtime/schema.h"
#include "apps/api/cleanup/local_text/store.h"
#include "apps/api/local_stt/process/process.h"
#include "base/http/client.h"
#include "base/json/writer.h"
#include "base/log/log.h"
#include "base/result.h"
#include "base/runtime/loop_thread.h"
#include "base/uuid.h"

namespace cleanup::local_text::runtime {
namespace {

using transcription::ApiError;
using transcription::ErrorCode;
using transcription::Result;
using transcription::Retry;

// Carries `Retry::no`, unlike the other errors built here, because the caller itself ended the
// request.
ApiError stopped() {
  return cleanup::failure(ErrorCode::interrupted,
                          "The local text request was stopped. The original transcript is retained.", Retry::no);
}

unsigned thread_count() {
  // The standard lets this be 0 when the count is unknown, which becomes one thread. Otherwise 8
  // is the ceiling: 4 reported gives 4, 16 gives 8.
  const unsigned reported = std::thread::hardware_concurrency();
  if (reported == 0) return 1;
  return reported < 8 ? reported : 8;
}

// Everything a started run owns, torn down in one order on every way out: the worker's group
// killed and its leader given up to `exit_wait` to end, the log reader stopped, the leader reaped,
// then the key file deleted (its guard is the first member, so it goes last).
struct Run {
  std::optional<KeyFile> key_file;
  std::optional<local_stt::process::OwnedChild> child;
  // -1 means that no offload line has been read yet, which `await_model` tells apart from a
  // reported 0.
  std::atomic<std::int32_t> offloaded{-1};
  base::runtime::LoopThread log_reader;
  std::chrono::milliseconds exit_wait{};

  ~Run() {
    if (child) {
      child->kill_group();
      child->wait_ended(exit_wait);
    }
    // Joined before the members are destroyed, because the thread writes to `offloaded` until it
    // ends. It is not joinable when the run failed before starting it.
    if (log_reader.joinable()) {
      log_reader.request_stop();
      log_reader.join();
    }
    if (child) {
      if (auto reaped = child->kill_and_reap(); !reaped)
        base::fs::log_cause("stopping the local text worker", reaped.error());
    }
  }
};

// The path made absolute against the working folder; as given when that cannot be read.
std::filesystem::path absolute_path(const std::filesystem::path& path) {
  std::error_code error;
  auto out = std::filesystem::absolute(path, error);
  return error ? path : out;
}

base::http::Header bearer(const std::string& token) { return {"Authorization", "Bearer " + token, true}; }

// Whether the worker, and only the worker, listens on the port now. Nothing listening yet is no
// failure: the caller asks again.
Result<bool> port_is_ours(std::uint16_t port, pid_t group) {
  auto owner = port_owner(port, group);
  if (!owner) {
    base::fs::log_cause("checking the local text worker's port", owner.error());
    return std::unexpected(unavailable("Could not establish local text-worker ownership."));
  }
  if (*owner == PortOwner::foreign) {
    base::log::warning("Another process listens on the local text worker's port; nothing was sent to it.");
    return std::unexpected(unavailable("Could not establish local text-worker ownership."));
  }
  // False means no listener yet: `await_model` sleeps and asks again, while `complete` treats it
  // as a failure.
  return *owner == PortOwner::group;
}

// Any answer of another shape or status counts as not listed, so a worker that is still loading is
// simply probed again.
bool lists_alias(const base::http::Response& answer, const std::string& alias) {
  if (answer.status < 200 || answer.status > 299) return false;
  auto body = base::json::parse_value(answer.body);
  if (!body || !body->is_object()) return false;
  auto data = body->find("data");
  if (data == body->end() || !data->is_array() || data->empty()) return false;
  for (const auto& element : *data) {
    if (!element.is_object()) continue;
    auto id = element.find("id");
    if (id != element.end() && id->is_string() && id->get<std::string>() == alias) return true;
  }
  return false;
}

// Accepts exactly one choice with a string as its message content, checking each member's type
// before using it. An empty string passes and is returned as it is.
Result<std::string> content_of(const std::string& body) {
  auto parsed = base::json::parse_value(body);
  if (!parsed || !parsed->is_object()) return std::unexpected(invalid());
  auto choices = parsed->find("choices");
  if (choices == parsed->end() || !choices->is_array() || choices->size() != 1) return std::unexpected(invalid());
  const auto& choice = (*choices)[0];
  if (!choice.is_object()) return std::unexpected(invalid());
  // A reason such as `length` means the text was cut at `max_tokens`, so its JSON may be
  // incomplete.
  auto finish = choice.find("finish_reason");
  if (finish == choice.end() || !finish->is_string() || finish->get<std::string>() != "stop")
    return std::unexpected(invalid());
  auto message = choice.find("message");
  if (message == choice.end() || !message->is_object()) return std::unexpected(invalid());
  auto content = message->find("content");
  if (content == message->end() || !content->is_string()) return std::unexpected(invalid());
  return content->get<std::string>();
}

std::string request_body(const std::string& alias, std::string_view system, std::string_view user) {
  using base::json::Value;
  Value body = Value::object();
  body["model"] = alias;
  body["temperature"] = 0;
  body["max_tokens"] = 4096;
  body["response_format"] = {{"type", "json_object"}};
  // The schema depends on the user text, so it must come from the same `user` that goes into the
  // messages.
  body["json_schema"] = output_schema(user);
  body["messages"] = Value::array({Value{{"role", "system"}, {"content", std::string(system)}},
                                   Value{{"role", "user"}, {"content", std::string(user)}}});
  std::string out;
  base::json::TextWriter writer(out);
  writer.value(body);
  return out;
}

// Waits until the worker lists the model on the requested processor.
Result<void> await_model(Run& run, const base::http::Client& client, const std::string& base_url, std::uint16_t port,
                         const std::string& token, const std::string& alias, bool gpu, const Timing& timing,
                         base::Clock& clock, std::stop_token stop) {
  // Fixed once, so slow probes do not extend it. It is tested before a probe, so with the defaults
  // a last probe and sleep can end a little over 2 s past the 180 s.
  const auto deadline = clock.now() + timing.load_timeout;
  // Set at the first listing and then kept, so a later failed probe does not restart the grace
  // period.
  std::optional<base::Clock::Instant> listed_since;
  while (true) {
    if (stop.stop_requested()) return std::unexpected(stopped());
    // Reports a dead worker at once instead of at the deadline. An error from the check itself is
    // passed over and the loop goes on.
    if (auto ended = run.child->has_ended(); ended && *ended)
      return std::unexpected(unavailable("Local text worker exited during model loading."));
    if (clock.now() >= deadline) return std::unexpected(unavailable("Local text model loading timed out."));

    bool listed = false;
    // A foreign listener ends the run through `TRY`. With no listener yet the probe is skipped, so
    // the token is not sent.
    if (TRY(port_is_ours(port, run.child->pid()))) {
      base::http::Request probe;
      probe.url = base_url + "/v1/models";
      probe.headers.push_back(bearer(token));
      probe.total_timeout = timing.probe_timeout;
      auto answer = client.send(probe, stop);
      if (!answer && answer.error().kind == base::http::ErrorKind::cancelled) return std::unexpected(stopped());
      // A refused connection or a probe timeout leaves this false, and the loop tries again.
      listed = answer && lists_alias(*answer, alias);
    }
    if (listed) {
      const std::int32_t layers = run.offloaded.load(std::memory_order_acquire);
      // With `gpu` true, 33 layers pass, 0 fails at once, and -1 waits up to `processor_grace` for
      // the log thread to catch up. With `gpu` false, -1 and 0 both pass and 33 fails at once.
      if ((layers > 0) == gpu) return {};
      if (!listed_since) listed_since = clock.now();
      if (layers >= 0 || clock.now() - *listed_since >= timing.processor_grace)
        return std::unexpected(unavailable("The local text runtime did not use the requested processor."));
    }
    if (!clock.sleep_for(timing.poll_interval, stop)) return std::unexpected(stopped());
  }
}

Result<std::string> complete(Run& run, const base::http::Client& client, const std::string& base_url,
                             std::uint16_t port, const std::string& token, const std::string& alias,
                             std::string_view system, std::string_view user, std::stop_token stop) {
  // Checked again just before the user's text is sent, since the result in `await_model` held for
  // that moment only.
  if (!TRY(port_is_ours(port, run.child->pid())))
    return std::unexpected(unavailable("Local text inference failed. Your original transcript is retained."));
  base::http::Request request;
  request.method = "POST";
  request.url = base_url + "/v1/chat/completions";
  request.headers.push_back(bearer(token));
  request.headers.push_back({"Content-Type", "application/json", false});
  request.body = base::http::memory_body(request_body(alias, system, user));
  auto answer = client.send(request, stop);
  // A refusal is judged by its status even when its body broke the cap or the connection.
  int status = 0;
  // The status comes from the full answer or, after a broken transfer, from the head that had
  // arrived; 0 means no head. So a 400 with a broken body is still `unsupported_capability` and a
  // 500 `provider_failed`, while a broken 200 goes on to the switch below.
  if (answer)
    status = answer->status;
  else if (answer.error().head)
    status = answer.error().head->status;
  if (status != 0 && (status < 200 || status > 299))
    return std::unexpected(cleanup::failure(
        status >= 400 && status <= 499 ? ErrorCode::unsupported_capability : ErrorCode::provider_failed,
        "Local text request failed. The model's combined context is 8192 tokens; shorten the processing input or "
        "select another text model.",
        Retry::yes));
  if (!answer) {
    switch (answer.error().kind) {
      case base::http::ErrorKind::cancelled:
        return std::unexpected(stopped());
      case base::http::ErrorKind::too_large:
        return std::unexpected(invalid());
      default:
        if (answer.error().head) return std::unexpected(unavailable("Local text response was interrupted."));
        return std::unexpected(unavailable("Local text inference failed. Your original transcript is retained."));
    }
  }
  return content_of(answer->body);
}

}  // namespace

ApiError invalid() {
  return cleanup::failure(ErrorCode::invalid_provider_response,
                          "The local text model returned incomplete or invalid output. The original transcript is "
                          "retained.",
                          Retry::yes);
}

Result<std::string> generate(const Worker& worker, std::string_view system, std::string_view user,
                             const Timing& timing, base::Clock& clock, std::stop_token stop) {
  // Tested first, so a request that was already given up creates no file and no process.
  if (stop.stop_requested()) return std::unexpected(stopped());
  const std::uint16_t port = TRY(pick_loopback_port());
  const std::string token = base::Uuid::v4().to_string();

  Run run;
  run.exit_wait = timing.exit_wait;
  // Must come before the spawn, because the worker is given this file's name on its command line.
  run.key_file.emplace(TRY(KeyFile::create(worker.models_dir, token)));
  // A new name for each run, so a server left from another run would not match in `lists_alias`.
  const std::string alias = "quillo-" + base::Uuid::v4().to_string();

  // Absolute, since the worker starts in the models folder.
  auto command = local_stt::process::owned_command(absolute_path(worker.runtime_dir) / "llama-server");
  command.arg("--host").arg("127.0.0.1");
  command.arg("--port").arg(std::to_string(port));
  command.arg("-m").arg(worker.model->file_name);
  // The refusal message in `complete` quotes this number, so the two must change together.
  command.arg("-c").arg("8192");
  command.arg("-t").arg(std::to_string(thread_count()));
  // The number of layers to offload; 0 keeps them on the CPU. `await_model` later holds the
  // worker's own report against the same flag.
  command.arg("-ngl").arg(worker.gpu ? "999" : "0");
  command.arg("-lv").arg("4");
  // llama-server divides its context among parallel slots, so a single slot leaves the whole 8192
  // tokens to this request.
  command.arg("--parallel").arg("1");
  command.arg("--no-webui");
  command.arg("--alias").arg(alias);
  command.arg("--api-key-file").arg(run.key_file->name());
  // The model and key file are named relative to the models folder, so no absolute path of the
  // user's folders appears on the worker's command line.
  command.pre_exec([dir = absolute_path(worker.models_dir).string()] {
    return ::chdir(dir.c_str()) == 0 ? 0 : errno;
  });
  command.stdin_(helper_security::Stdio::null).stdout_(helper_security::Stdio::null);
  command.stderr_(helper_security::Stdio::pipe);

  auto child = local_stt::process::OwnedChild::spawn(command);
  if (!child) {
    base::fs::log_cause("starting the local text worker", child.error());
    return std::unexpected(unavailable("The local text runtime could not start."));
  }
  // From here `Run` owns the process, so the returns below end the worker as well.
  run.child.emplace(std::move(*child));
  if (run.child->pid() <= 1) return std::unexpected(unavailable("Could not establish local text-worker ownership."));
  if (!run.child->stderr_pipe()) return std::unexpected(unavailable("Local worker output is unavailable."));
  // The thread takes over the pipe and borrows `run`. Its reading also keeps the pipe from filling
  // up, which would block the worker on a log write.
  run.log_reader = base::runtime::LoopThread("local text log reader", [&run, pipe = std::move(run.child->stderr_pipe())](
                                                                         std::stop_token reader_stop) mutable {
    read_log(pipe, run.offloaded, reader_stop);
  });

  base::http::ClientOptions options;
  options.connect_timeout = timing.connect_timeout;
  // The limit for the completion; the probes set a shorter one of their own.
  options.total_timeout = timing.request_timeout;
  options.max_answer_bytes = kMaxAnswerBytes;
  // Keeps a configured proxy from getting between this process and the loopback worker.
  options.no_proxy = true;
  auto client = base::http::Client::create(options);
  if (!client) return std::unexpected(unavailable("Local text client could not initialize."));

  const std::string base_url = "http://127.0.0.1:" + std::to_string(port);
  TRY(await_model(run, **client, base_url, port, token, alias, worker.gpu, timing, clock, stop));
  return complete(run, **client, base_url, port, token, alias, system, user, stop);
}

}  // namespace cleanup::local_text::runtime
