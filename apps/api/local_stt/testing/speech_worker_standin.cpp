// A stand-in for the packaged speech worker programs (whisper-server and nemo-speech) in tests. It
// speaks their protocol: two secret lines on standard input (token, instance), a listener on
// 127.0.0.1 at a port of its own choosing announced on standard error, the bearer token required
// on every request, "x-quillo-instance" on every answer, the readiness answers, and the standard-
// error lines of a model load on the CPU or GPU. It runs in the models folder, like the real one.
//
// It is installed in a test's runtime folder under the program name; whether it plays nemo-speech
// follows from its arguments ("serve" first). Its behaviour comes from the file "<program>.behaviour"
// beside it (the environment is cleared at start), one switch per line:
//   exit_at_start      ends with status 3 before listening
//   never_listen       never writes the listener line (and stays alive)
//   never_ready        answers readiness with 503 and a not-ready body
//   ready_with_503     answers readiness with 503 and a ready body
//   no_instance_header leaves "x-quillo-instance" off its answers
//   wrong_backend      reports the other device's backend
//   wrong_model        reports loading another model file
//   no_gpu_found       reports that no GPU device was found
//   exit_after_ready   ends with status 4 right after its first ready answer
//   ignore_token       answers without checking the bearer token
//   echo_secrets       writes the two secrets into a standard-error line
// Requests it receives are answered by routes added in `serve`; more can be added there.
//
// Transcription requests (POST /inference, or /v1/audio/transcriptions as nemo-speech) and finalize
// notices (POST /quillo/finalize) are each logged as one JSON line appended to
// "<program>.requests": {"path", "fields" (every form field but the file, by name), "audio_bytes"
// (the file part's length)}. A transcription is answered {"text": T}: T is the next line of
// "<program>.texts" not yet used (read when the request arrives, so a test may add lines while the
// worker runs), else "window N" for the N-th request.
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>

#include <filesystem>
#include <mutex>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/fs/file.h"
#include "base/fs/read.h"
#include "base/fs/status.h"
#include "base/json/writer.h"

namespace {

struct Behaviour {
  std::set<std::string> switches;
  bool has(const std::string& name) const { return switches.contains(name); }
};

struct Invocation {
  bool nemo = false;
  bool cpu = false;
  std::string model_file;
};

Behaviour read_behaviour(const std::filesystem::path& program) {
  Behaviour b;
  auto text = base::fs::read_file(program.string() + ".behaviour");
  if (!text.has_value()) return b;
  std::size_t at = 0;
  while (at < text->size()) {
    auto end = text->find('\n', at);
    if (end == std::string::npos) end = text->size();
    if (end > at) b.switches.insert(text->substr(at, end - at));
    at = end + 1;
  }
  return b;
}

Invocation read_arguments(int argc, char** argv) {
  Invocation inv;
  std::vector<std::string> args(argv + 1, argv + argc);
  inv.nemo = !args.empty() && args[0] == "serve";
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "-m" || args[i] == "--asr-model") inv.model_file = args[i + 1];
    if (args[i] == "--backend") inv.cpu = args[i + 1] == "cpu";
  }
  for (const auto& a : args) inv.cpu = inv.cpu || a == "--no-gpu";
  return inv;
}

void say(const std::string& line) {
  std::cerr << line << '\n';
  std::cerr.flush();
}

// The lines a real worker writes while it loads its model.
void report_load(const Invocation& inv, const Behaviour& b) {
  const bool cpu = inv.cpu != b.has("wrong_backend");
  const std::string file = b.has("wrong_model") ? "other-model.bin" : inv.model_file;
  if (inv.nemo) {
    const std::string model = b.has("wrong_model") ? "[asr] model=other " : "[asr] model=parakeet-tdt-0.6b-v3.oss-align.q8_0 ";
    say(model + (cpu ? "backend=CPU" : "backend=MTL") + " threads=2");
    return;
  }
  say("whisper_init_from_file_with_params_no_state: loading model from '" + file + "'");
  if (b.has("no_gpu_found")) say("whisper_backend_init_gpu: no GPU found");
  if (cpu)
    say("whisper_init_with_params_no_state: use gpu    = 0");
  else
    say("whisper_backend_init_gpu: using MTL backend");
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path program = argv[0];
  const Behaviour behaviour = read_behaviour(program);
  const Invocation inv = read_arguments(argc, argv);

  std::string token, instance;
  if (!std::getline(std::cin, token) || !std::getline(std::cin, instance)) return 2;
  if (behaviour.has("echo_secrets")) say("received token " + token + " for instance " + instance);
  // The real worker opens its model relative to its working folder, the models folder.
  auto weights = base::fs::file_status(inv.model_file);
  if (!weights.has_value()) {
    say("error: failed to open '" + inv.model_file + "'");
    return 5;
  }
  if (behaviour.has("exit_at_start")) return 3;
  report_load(inv, behaviour);

  httplib::Server server;
  std::atomic<bool> exit_now{false};
  auto authorised = [&](const httplib::Request& req) {
    return behaviour.has("ignore_token") || req.get_header_value("Authorization") == "Bearer " + token;
  };
  server.set_post_routing_handler([&](const httplib::Request&, httplib::Response& res) {
    if (!behaviour.has("no_instance_header")) res.set_header("x-quillo-instance", instance);
  });
  auto readiness = [&](const httplib::Request& req, httplib::Response& res) {
    if (!authorised(req)) {
      res.status = 401;
      res.set_content(R"({"error":"unauthorized"})", "application/json");
      return;
    }
    if (behaviour.has("never_ready")) {
      res.status = 503;
      res.set_content(inv.nemo ? R"({"ready":false})" : R"({"status":"loading","quillo_protocol":1,"warm":false})",
                      "application/json");
      return;
    }
    res.set_content(inv.nemo ? R"({"ready":true})" : R"({"status":"ok","quillo_protocol":1,"warm":true})",
                    "application/json");
    if (behaviour.has("ready_with_503")) res.status = 503;
    if (behaviour.has("exit_after_ready")) exit_now = true;
  };
  server.Get(inv.nemo ? "/ready" : "/health", readiness);

  std::mutex log_mutex;
  std::size_t transcriptions = 0;
  auto log = [&](const httplib::Request& req) {
    base::json::Value fields = base::json::Value::object();
    std::uint64_t audio = 0;
    for (const auto& [name, part] : req.files) {
      if (name == "file")
        audio = part.content.size();
      else
        fields[name] = part.content;
    }
    base::json::Value line = base::json::Value::object();
    line["path"] = req.path;
    line["fields"] = std::move(fields);
    line["audio_bytes"] = audio;
    if (auto out = base::fs::File::open(program.string() + ".requests", O_WRONLY | O_CREAT | O_APPEND, 0600))
      (void)out->write_all(base::json::dump(line) + "\n");
  };
  auto transcribe = [&](const httplib::Request& req, httplib::Response& res) {
    if (!authorised(req)) {
      res.status = 401;
      return;
    }
    std::lock_guard g(log_mutex);
    log(req);
    ++transcriptions;
    std::string text = "window " + std::to_string(transcriptions);
    if (auto scripted = base::fs::read_file(program.string() + ".texts"); scripted.has_value()) {
      std::size_t at = 0;
      for (std::size_t line = 1; at < scripted->size(); ++line) {
        auto end = scripted->find('\n', at);
        if (end == std::string::npos) end = scripted->size();
        if (line == transcriptions) {
          text = scripted->substr(at, end - at);
          break;
        }
        at = end + 1;
      }
    }
    base::json::Value body = base::json::Value::object();
    body["text"] = text;
    res.set_content(base::json::dump(body), "application/json");
  };
  server.Post(inv.nemo ? "/v1/audio/transcriptions" : "/inference", transcribe);
  server.Post("/quillo/finalize", [&](const httplib::Request& req, httplib::Response&) {
    if (!authorised(req)) return;
    std::lock_guard g(log_mutex);
    log(req);
  });

  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 6;
  if (!behaviour.has("never_listen")) say("quillo: private listener " + std::to_string(port));
  // Ends the process soon after a ready answer was sent, when asked to.
  std::jthread watcher([&](std::stop_token stop) {
    while (!exit_now && !stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!exit_now) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the answer leave
    std::_Exit(4);
  });
  server.listen_after_bind();
  return 0;
}
